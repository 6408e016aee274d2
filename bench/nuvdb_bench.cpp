// The nuvDb interface on ztnuv.db files of 500 and 5,000 products (half of them top-level,
// each top-level product referencing one dependent, half the dependents shared by two
// products), with 10 meta rows and 30 packages (each with a package meta row) per product.
//
//  - GetAllTopLevelProducts: one listing per iteration in a fresh read-only session; reports
//    the time per product. Goal: per product at 5,000 at most twice that at 500.
//  - DeleteTopLevelProduct: one top-level product deleted per iteration in a read-write
//    session (with what only it references); the file is restored when every top-level
//    product is gone. Reports the time per deletion.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench/support/BenchmarkGoals.h"
#include "installdb/nuv/nuvDb.h"
#include "platform/image/MachineFs.h"
#include "platform/image/MachineImage.h"
#include "testing/ImageBuilder.h"
#include "testing/fixtures/nuvdb/NuvDatabaseFixtures.h"

namespace {

using testing_support::kNuvDatabasePath;

struct Fixture {
  testing_support::ImageBuilder image;
  std::map<int, std::string> pristineCopies;

  // A generated database of `products` products, copied into place.
  void install(int products) {
    auto found = pristineCopies.find(products);
    if (found == pristineCopies.end()) {
      testing_support::LargeNuvDatabaseShape shape;
      shape.products = products;
      testing_support::generateLargeNuvDatabase(shape);
      const std::string copy = "/Users/Shared/pristine-" + std::to_string(products) + ".db";
      if (!machine::copyFile(kNuvDatabasePath, copy, true))
        std::fprintf(stderr, "%s\n", machine::lastError().c_str());
      found = pristineCopies.emplace(products, copy).first;
    }
    if (!machine::copyFile(found->second, kNuvDatabasePath, true)) {
      std::fprintf(stderr, "%s\n", machine::lastError().c_str());
    }
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void BM_GetAllTopLevelProducts(benchmark::State& state) {
  const int products = static_cast<int>(state.range(0));
  fixture().install(products);
  int listed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const char* handle = nullptr;
    if (nuvDbCreateSession(&handle, DBOpenMode_ReadOnly) != 0) {
      state.SkipWithError("cannot open ztnuv.db");
      break;
    }
    state.ResumeTiming();
    ZTProdRefStruct** list = nullptr;
    int* count = nullptr;
    const int status = nuvDbGetAllTopLevelProducts(handle, &list, &count);
    state.PauseTiming();
    listed = status == 0 ? *count : -1;
    if (nuvDbCloseSession(handle) != 0) {
      state.SkipWithError("cannot close ztnuv.db");
      break;
    }
    state.ResumeTiming();
  }
  state.counters["top_level_listed"] = listed;
  state.counters["per_product"] = benchmark::Counter(
      static_cast<double>(products),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DeleteTopLevelProduct(benchmark::State& state) {
  const int products = static_cast<int>(state.range(0));
  const int topLevel = products / 2;
  fixture().install(products);
  const char* handle = nullptr;
  if (nuvDbCreateSession(&handle, DBOpenMode_ReadWriteCreate) != 0) {
    state.SkipWithError("cannot open ztnuv.db");
    return;
  }
  int next = 0;
  int failures = 0;
  for (auto _ : state) {
    if (next == topLevel) {
      state.PauseTiming();
      const bool closed = nuvDbCloseSession(handle) == 0;
      fixture().install(products);
      if (!closed || nuvDbCreateSession(&handle, DBOpenMode_ReadWriteCreate) != 0) {
        handle = nullptr;
        state.SkipWithError("cannot open ztnuv.db again");
        break;
      }
      next = 0;
      state.ResumeTiming();
    }
    const std::string code = "TOP" + std::to_string(next++);
    if (nuvDbDeleteTopLevelProduct(handle, code.c_str(), "1.0.0", ZTProcessorFamily_64Bit) != 0)
      ++failures;
  }
  if (handle != nullptr && nuvDbCloseSession(handle) != 0) state.SkipWithError("cannot close ztnuv.db");
  state.counters["failures"] = failures;
}

BENCHMARK(BM_GetAllTopLevelProducts)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteTopLevelProduct)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::runWithGoals(argc, argv,
                             {bench::growthGoal("GetAllTopLevelProducts per_product, 5000 products over 500",
                                                "per_product", "BM_GetAllTopLevelProducts/5000",
                                                "BM_GetAllTopLevelProducts/500", bench::Goal::Bound::AtMost, 2)});
}
