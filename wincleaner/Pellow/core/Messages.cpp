#include "wincleaner/Pellow/core/Messages.h"

#include <array>

#include "wincleaner/Pellow/core/RunState.h"

namespace pellow {
namespace {

struct MessageTexts {
  Msg key;
  std::string_view english;
  std::string_view japanese;
};

// In the order of the keys. The texts keep their exact spacing: callers and the log depend on
// every blank and line break.
constexpr std::array<MessageTexts, kMessageCount> kMessages = {{
    {Msg::CHOOSE,
     "\nPlease enter the option number of the product you wish to remove; enter (q) to quit ... >> ",
     "\n削除したい製品のオプション番号を入力してください。Q を入力すると終了します... >>"},
    {Msg::WARN_ALL_REMOVAL,
     "\nAre you sure you want to clean all the listed products and associated files?",
     "\nリストされている製品とその関連ファイルをすべて消去しますか？"},
    {Msg::CONFIRM_REMOVAL,
     "\nType (y) to confirm and remove or (n) to quit ... >> ",
     "\nY を入力すると確認して削除します。N を入力すると終了します... >> "},
    {Msg::INFO_REMOVED_PRODUCT_FILES,
     "\nAll the files for %s have been removed.",
     "\n%s のファイルはすべて削除されました。"},
    {Msg::INFO_REMOVED_INSTALLER_FILES,
     "\nAll the LS installer files have been removed.",
     "\nLS インストーラーファイルはすべて削除されました。"},
    {Msg::INFO_REMOVED_SKYVAULT_INSTALLER_FILES,
     "\nAll the LS and Korvo Skyvault files have been removed.",
     "\nLS および Korvo Skyvault のファイルはすべて削除されました。"},
    {Msg::CONFIRM_YN,
     "\nPlease enter (y) for Yes or (n) for No. ... >> ",
     "\nはいの場合は Y、いいえの場合は N を入力してください... >> "},
    {Msg::INFO_QUIT,
     "\nUser has chosen to quit the utility ",
     "\nユーザーによりユーティリティの終了が選択されました"},
    {Msg::INFO_WAIT,
     "\nPlease wait for Korvo Skyvault Cleaner Tool to finish........\n",
     "\nKorvo Skyvault Cleaner Tool の完了までお待ちください........\n"},
    {Msg::INFO_SELECTED_PRODUCT,
     "\nThe following Product has been selected for removal : %s\n\n\n\nPlease confirm that you want to remove the selected product from Installer Database .",
     "\n次の製品の削除を選択しました:%s\n\n\n\n次の製品をインストーラーデータベースから削除してよろしいですか。"},
    {Msg::QUIT,
     "Quit",
     "終了"},
    {Msg::CHOICE,
     "\n\nChoice :> ",
     "\n\n選択 :> "},
    {Msg::INFO_INVALID_ENTRY_QUITTING,
     "\nInvalid Entry. Korvo Skyvault Cleaner Tool will quit now.",
     "\n無効なエントリです。Korvo Skyvault Cleaner Tool を終了します。"},
    {Msg::INFO_QUIT2,
     "\n User has chosen to quit Korvo Skyvault Cleaner Tool ",
     "\nユーザーにより Korvo Skyvault Cleaner Tool の終了が選択されました。"},
    {Msg::INFO_CONFLICTING_APP,
     "\nSome files could not be cleaned up. Please try closing your internet/web browser, and rerun the Cleaner Tool to complete your clean-up.",
     "\nクリーンアップできなかったファイルがあります。インターネット / Web ブラウザーを終了してから、Cleaner Tool に戻ってクリーンアップを完了してみてください。"},
    {Msg::LIST_OF_PRODUCTS,
     "\nList of products installed on this machine\n\n",
     "\nこのコンピューターにインストールされている製品の一覧\n\n"},
    {Msg::INFO_NO_SESSION,
     "\nThere is no session to delete. Korvo Skyvault Cleaner Tool will quit.\nPlease press Enter key to quit.",
     "\n削除するセッションがありません。Korvo Skyvault Cleaner Tool を終了します。終了するには、Enter キーを押してください。"},
    {Msg::INFO_BACKUP_FAILED,
     "\nFailure to execute the vorn to backup copy",
     "\nバックアップコピーの作成に失敗しました"},
    {Msg::EULA,
     "\nDisplaying the Korvo End User License Agreement\n%s",
     "\nコルヴォエンドユーザー使用許諾契約書を表示\n%s"},
    {Msg::CONFIRM_QP_REMOVAL,
     "\n\nDo you want to remove Korvo Glimra Player 10.2 from your machine.",
     "\n\nKorvo Glimra Player 10.2 をコンピューターから削除しますか。"},
    {Msg::CONFIRM_HOSTFILE_FIX,
     "\n\nDo you consent to fix the host file by performing a clean-up of Korvo domain names from the host file?",
     "「\n\nコルヴォのドメイン名をホストファイルからクリーンアップして、ホストファイルを修正することに同意しますか?」"},
    {Msg::INFO_FIXED_HOST_FILES,
     "\n%s entries were fixed.",
     "\n%s 個のエントリが修正されました。"},
}};

constexpr bool inKeyOrder() {
  for (size_t index = 0; index < kMessages.size(); ++index) {
    if (static_cast<size_t>(kMessages[index].key) != index) return false;
  }
  return true;
}
static_assert(inKeyOrder(), "the message table must follow the order of the keys");

const MessageTexts& texts(Msg key) { return kMessages[static_cast<size_t>(key)]; }

}  // namespace

std::string_view englishText(Msg key) { return texts(key).english; }
std::string_view japaneseText(Msg key) { return texts(key).japanese; }

std::string_view lookup(const RunState& state, Msg key) {
  return state.gLanguage == "e" ? englishText(key) : japaneseText(key);
}

std::string fillIn(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string result;
  result.reserve(pattern.size() + 64);
  auto next = values.begin();
  for (size_t at = 0; at < pattern.size(); ++at) {
    if (pattern[at] == '%' && at + 1 < pattern.size() && pattern[at + 1] == 's' && next != values.end()) {
      result.append(*next++);
      ++at;
    } else {
      result.push_back(pattern[at]);
    }
  }
  return result;
}

}  // namespace pellow
