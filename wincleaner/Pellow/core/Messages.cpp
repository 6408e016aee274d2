/*
 * Holds the English and Japanese text of each message key in one table indexed by the key's value,
 * checked at compile time to follow the enum's order. lookup picks the column by state.gLanguage,
 * and fillIn fills "%s" placeholders from left to right, both for these texts and for log
 * patterns. logNotRemovedCompletely writes the fixed error line for a product of which something
 * stayed.
 */
#include "wincleaner/Pellow/core/Messages.h"

#include <array>

#include "wincleaner/Pellow/core/RunState.h"

namespace pellow {
namespace {

// One row per key: the key itself, kept so the order can be checked, and its two texts.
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
    // Shown before a language is chosen: the same text in both columns.
    {Msg::CHOOSE_LANGUAGE,
     "\n\tPlease choose a language:\n\n\t\te: English\n\t\tj: Japanese (日本語)\n\n>",
     "\n\tPlease choose a language:\n\n\t\te: English\n\t\tj: Japanese (日本語)\n\n>"},
    {Msg::CHOOSE_SUITE,
     "\n\nChoose from one of the following options to clean up :",
     "\n\n次のオプションから削除する対象を 1 つ選んで、番号を入力してください :"},
    {Msg::INFO_LOG_FILE_SAVED,
     "\n\nLOG FILE SAVED TO: %s\n",
     "\n\nログファイルの保存場所 : %s \n"},
    // The English text is followed by a second line of its own; the Japanese text has both.
    {Msg::INFO_COMPLETED_WITH_ERRORS,
     "\n\nKorvo Skyvault Cleaner Tool completed with ERRORS!",
     "\n\nKorvo Skyvault Cleaner Tool は完了しましたが、エラーがあります。\nログファイルの最後にあるエラーの一覧を確認してください。"},
    {Msg::INFO_COMPLETED_SUCCESSFULLY,
     "\n\nKorvo Skyvault Cleaner Tool completed successfully",
     "\n\nKorvo Skyvault Cleaner Tool は問題なく完了しました"},
    {Msg::CLEAN_ALL,
     "Clean All.",
     "すべて消去"},
    {Msg::INFO_SEARCHING_PRODUCTS,
     "\n\nSearching for installed Korvo products....",
     "\n\nコルヴォ製品を検索中...."},
    {Msg::INFO_REMOVED_ALL_LS3_LS4,
     "\nAll the LS3/LS4 products and LS installer files have been removed.",
     "\nすべての LS3/LS4 製品および LS インストーラーファイルを削除しました。\n"},
    {Msg::INFO_REMOVING_MERGE_MODULES,
     "\nRemoving merge modules. Please wait...",
     "\nMerge Modules を削除しています。 お待ちください..."},
    {Msg::INFO_REMOVING_MERGE_MODULE,
     "\nRemoving merge module %s %s",
     "\nmerge module を削除しています %s %s"},
    {Msg::INFO_REMOVED_MERGE_MODULES,
     "\nFinished removing merge modules. Now retry the installation from the media.",
     "\nmerge modules の削除が終了しました。 メディアからインストールを再試行します。"},
    {Msg::INFO_REMOVING_INSTALLER_ENTRIES,
     "\n\nRemoving entries from the installer database",
     "\n\nインストーラデータベースからエントリーを削除しています。"},
    {Msg::INFO_UPDATING_INSTALL_STATE,
     "\n\nUpdating installState\n\n",
     "\n\nInstallStateをアップデートしています。\n\n"},
    {Msg::INFO_UPDATED_INSTALL_STATE,
     "\nfinished updating installState\n\n",
     "\ninstallStateのアップデートを完了しました。\n\n"},
    {Msg::INFO_REMOVED_INSTALLER_ENTRIES,
     "\nEntries from the installer database have been removed \n",
     "\nインストーラデータベースからエントリーが削除されました。\n"},
    {Msg::INFO_REMOVING_SESSIONS_FOLDER,
     "\nSessions folder will be removed.\n",
     "\nSessionsフォルダが削除されます。"},
}};

// Each row's key must equal its index. A row left out shifts the later ones, and the elements
// filled by default at the end carry key 0, CHOOSE, so the check fails; more rows than
// kMessageCount do not compile.
constexpr bool inKeyOrder() {
  for (size_t index = 0; index < kMessages.size(); ++index) {
    if (static_cast<size_t>(kMessages[index].key) != index) return false;
  }
  return true;
}
static_assert(inKeyOrder(), "the message table must follow the order of the keys");

// Indexes by the key's value with no search; the static_assert is what makes row and key agree.
const MessageTexts& texts(Msg key) { return kMessages[static_cast<size_t>(key)]; }

}  // namespace

// Both columns come from the same row, so the two languages always answer for the same key.
std::string_view englishText(Msg key) { return texts(key).english; }
std::string_view japaneseText(Msg key) { return texts(key).japanese; }

std::string_view lookup(const RunState& state, Msg key) {
  // Only exactly "e" gives English; any other value, empty included, gives Japanese.
  return state.gLanguage == "e" ? englishText(key) : japaneseText(key);
}

std::string fillIn(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string result;
  // Room for the pattern plus some value text, so short fills need no regrowth.
  result.reserve(pattern.size() + 64);
  auto next = values.begin();
  for (size_t at = 0; at < pattern.size(); ++at) {
    // A "%s" is filled only while values remain; later ones are copied as written, as is a "%" not
    // followed by "s". Example: "%s %s" with {"a"} gives "a %s", and "%%s" with {"x"} gives "%x";
    // extra values are ignored.
    if (pattern[at] == '%' && at + 1 < pattern.size() && pattern[at + 1] == 's' && next != values.end()) {
      result.append(*next++);
      // Skips the "s" of the filled placeholder.
      ++at;
    } else {
      result.push_back(pattern[at]);
    }
  }
  return result;
}

void logNotRemovedCompletely(RunState& state, std::string_view product) {
  // The product name fills the single placeholder as given, with no quoting.
  state.log.write(fillIn("Product %s was not removed completely: what failed stays", {product}), Kind::Error);
}

}  // namespace pellow
