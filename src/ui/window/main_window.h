#pragma once

#include "config/identity.h"
#include "config/model_store.h"
#include "config/settings.h"
#include "platform/worker_call.h"
#include "requests/chat_request.h"
#include "requests/service_hosts.h"
#include "translation/translation.h"
#include "ui/page_host.h"
#include "ui/app_environment.h"

#include <QMainWindow>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QAction;
class QCloseEvent;
class QResizeEvent;
class QShowEvent;
class QPaintEvent;
class QDragEnterEvent;
class QDropEvent;
class QFrame;
class QLabel;
class QMenu;
class QStatusBar;
class QTabWidget;
class QTimer;
class QToolButton;
class QWidget;

namespace askwell {

class ApiSettingsPanel;
class ChatPage;
class EnterKeyFilter;
class UpdateController;
class KeyringKeys;
class HistoryKeeper;
class HistoryPage;
class LogPage;
class PicturePage;
class RequestRunner;
class SecretServiceVault;
class SpeechToTextPage;
class TextToSpeechPage;

// The online help address for a product name: letters A-Z lowered, blanks turned into "-".
QUrl OnlineHelpUrl(const std::string& makerHost, const std::string& productName);

// The groups of the left bar's buttons, each a list of pages shown together in the tab bar.
inline constexpr int kChatGroup = 0;
inline constexpr int kImageGroup = 1;
inline constexpr int kAudioGroup = 2;
inline constexpr int kGroupCount = 3;

class TAppForm : public QMainWindow, private PageHost {
    Q_OBJECT

public:
    explicit TAppForm(AppEnvironment environment, QWidget* parent = nullptr);
    ~TAppForm() override;

    const ProductIdentity& Identity() const { return m_identity; }
    const std::filesystem::path& DataFolder() const override { return m_dataFolder; }
    Settings& AppSettings() override { return *m_settings; }
    ModelConfigs& Models() { return *m_modelConfigs; }
    const AppEnvironment& Environment() const override { return m_environment; }

    // Command handlers, public so that other parts of the program and tests can run them. Those of
    // a page's controls forward to the page.
    void Button1Click();
    void Button2Click();
    void Button13Click();
    void Settings1Click();
    void Load1Click();
    void Save1Click();
    void Exit1Click();
    void Help2Click();
    void Button4Click();
    void ResettoDefaults1Click();
    // Options > "Store API Keys in the Keyring": moves every key into the desktop's keyring or back
    // into models.json (main_window_keyring.cpp).
    void KeysInKeyring1Click();
    void Cut1Click();
    void Copy1Click();
    void Paste1Click();
    void Delete1Click();
    void SelectAll1Click();
    void MenuItem2Click();
    void MenuItem6Click();

    // What a file drop does once the paths are known (each cut to 255 characters).
    void DropFiles(const QStringList& paths);
    // Takes file drags and drops over any of the window's widgets for the window.
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Shows the API Settings panel and puts the focus in the key field (the SEND commands use it
    // when they find no key).
    void RevealApiSettings();

    // Keeps the chat input area at its stored share of the Chat page.
    void ResizeChatBox();

    // Fills the Create Image page's size list from the chosen image model's sizes and selects the first.
    void ComboBoxImageModelChange();

    // The API Settings panel (api_settings_panel.h).
    void RefreshModelList();
    void SaveCurrentModel();
    void ListView1SelectItem(int row);
    void ListView1Edited(int row, const QString& text);
    void ButtonNewModelClick();
    void ButtonDeleteModelClick();
    void SpinEdit1Exit();
    void Button26Click();
    void Button24Click();
    // The chat session (chat_page.h) and the chat options of the menu.
    void Button3Click();
    void StatusBarSifirla();
    void Clear1Click();
    void SaveLogs1Click();
    void Button22Click();
    // The running chat: the behaviour message and the conversation sent with each request.
    const ChatState& Chat() const;

    // The answer views (answer_panel.h).
    void ChatMemoGoster(const QString& answer);
    // The same for an answer in UTF-8, as requests give it, without converting megabytes twice.
    // `jsonText`: the answer is JSON as it came, whose escaped angle brackets are decoded for reading;
    // a text read out of JSON is decoded already.
    void ShowAnswerText(std::string_view answer, bool jsonText = true);
    void Button25Click();
    void Button21Click();
    int GetBrowserZoom() const;

    // The quick prompts.
    void AiRewrite(const QString& toneStr);
    void AiParaphrase(const QString& toneStr);
    void AiTekKelime(const QString& kelimeStr);

    // The picture and audio pages' commands, forwarded to the pages (main_window_media.cpp).
    void Button5Click();
    void Button6Click();
    void SaveImage(const std::filesystem::path& tempimage);
    void SaveImages1Click();
    void Button8Click();
    void Button7Click();
    void Button9Click();
    void Button11Click();
    void Button10Click();
    void Button12Click();
    void Button17Click();
    void Button18Click();
    void Button19Click();
    void Button14Click();
    void Button15Click();
    void Button16Click();
    void CheckBox2Click();

    // The update check and its popup (main_window_updates.cpp).
    void TimerCheckerTimer();
    void UpdateNotifications1Click();

    // The Help menu's windows (main_window_help.cpp).
    void SendFeedback1Click();
    void About1Click();

    // Runs the window's requests off the window's thread (made with the API Settings page).
    RequestRunner* Runner() const { return m_requestRunner; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Layout (main_window_layout.cpp, main_window_pages.cpp, main_window_menus.cpp).
    void BuildLayout();
    QWidget* BuildLeftBar();
    void BuildStatusBar();
    void BuildPages();
    // Makes the hidden parts, the log view, the API Settings panel and the media pages, with their
    // connections and their start-up state, unless they are made already.
    void EnsureHiddenParts();
    // Makes the picture and audio pages, and connects the "Save Images" item that serves them.
    void BuildMediaPages();
    void BuildMenus();
    // A checkable item of an on/off option; BindOptions, once the settings are read, binds each to
    // its option and hooks up what changes with them.
    QAction* AddOptionItem(QMenu* menu, const char* name, const QString& caption, const OnOffOption& option);
    void BindOptions();
    void MaintainConversationFlowChanged(bool on);
    void KeepHistoryChanged(bool on);
    void ConnectCommands();
    // The chat page's and the log page's wiring to the menu and to each other.
    void ConnectChat();
    void ConnectHistory();

    // Start-up and shut-down (main_window_startup.cpp).
    void FormCreate();
    void FormShow();
    void FormClose();
    // The window's place and size from the last run; false (nothing changed) when none was kept or it
    // would not be on a screen that exists now.
    bool RestoreWindowGeometry();
    void StoreWindowGeometry();
    // What waits for the window's first paint: the window icon and the HTML view.
    void AfterFirstPaint();
    // Adds `page` at the end of its group's tabs, shown only while its group is.
    void AddGroupPage(int group, QWidget* page, const QString& caption);
    void ShowGroup(int group);
    void ApplyLayoutNow();
    void AcceptFileDropsEverywhere();

    // The "Select folder:" picker of "Save Logs" and "Save Images", starting in the folder last
    // picked during this run and remembering the new one; empty when cancelled.
    QString PickRememberedFolder() override;

    // What the pages ask of the window (PageHost).
    RequestRunner& SharedRunner() override;
    HistoryKeeper& History() override;
    std::string TrimApiKeyField() override;
    ApiSettings CurrentApiSettings() const override;
    const std::vector<TModelConfig>& Configurations() const override;
    void RevealApiSettings(ApiSettingsFocus focus) override;
    KeyringKeys* KeptKeys() const override;
    bool AwaitApiKeys() override;
    void SetStatusText(int panel, const QString& text) override;
    void SetStatusHint(int panel, const QString& hint) override;
    void RepaintStatusBar() override;
    void ResetStatusBar() override;

    // The keys in the desktop's keyring (main_window_keyring.cpp). Keyring makes the vault and the
    // keys' holder when first needed; FetchKeptKeys reads every configuration's key at start.
    KeyringKeys& Keyring();
    void FetchKeptKeys();
    void MoveKeysIntoKeyring();
    void MoveKeysOutOfKeyring();
    void SetKeysInKeyring(bool on);
    // Reset to Defaults: asks whether the keyring's entries go too, and removes them on Yes.
    void OfferToRemoveKeyringEntries();
    // A key the keyring now holds leaves the file, if the file still had one for its configuration.
    void DropFileKey(const std::string& keyId);
    // Shown once no request holds the window: a box opened inside a request's wait would block it.
    void ShowKeyringFailure(const QString& text);
    // Closing: typed keys not yet in the keyring are sent, and their answers awaited a while.
    void FinishKeyringWrites();

    // The update check and the Help menu's windows: each connects its own controls
    // (main_window_updates.cpp, main_window_help.cpp).
    void ConnectUpdateCheck();
    void ConnectHelpMenu();

    AppEnvironment m_environment;
    ProductIdentity m_identity;
    std::filesystem::path m_dataFolder;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<ModelConfigs> m_modelConfigs;
    std::unique_ptr<LanguageState> m_language;
    bool m_shownOnce = false;
    bool m_hiddenPartsBuilt = false;
    // Set from the first show until AfterFirstPaint has run, so that the window shows at once.
    bool m_firstPaintDue = false;
    bool m_restarting = false;
    RequestRunner* m_requestRunner = nullptr; // child of the window
    // Enter in the Create Image prompt clicks its SEND while the menu's option is on.
    EnterKeyFilter* m_enterFilter = nullptr;
    // The folder last picked by "Save Logs" or "Save Images" during this run; where both pickers start.
    QString m_lastPickedFolder;
    // The keys live in the keyring during this run; the vault and the holder are children of the
    // window, made when first needed.
    bool m_keysInKeyring = false;
    SecretServiceVault* m_vault = nullptr;
    KeyringKeys* m_keys = nullptr;
    // The configurations with the keys from the keyring, as Configurations() hands them out.
    mutable std::vector<TModelConfig> m_keyedConfigs;

    // The frame.
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusPanels[4] = {nullptr, nullptr, nullptr, nullptr};
    QFrame* PanelLeft = nullptr;
    QToolButton* Button1 = nullptr;
    QToolButton* Button2 = nullptr;
    QToolButton* Button13 = nullptr;
    QWidget* PanelClient = nullptr;
    QTabWidget* PageControl2 = nullptr;
    QTimer* TimerChecker = nullptr;

    // The pages; the log page's view and the panel are made with the hidden parts.
    ChatPage* m_chatPage = nullptr;
    LogPage* m_logPage = nullptr;
    HistoryPage* m_historyPage = nullptr;   // made with the hidden parts
    HistoryKeeper* m_history = nullptr;     // child of the window, made with the data folder
    ApiSettingsPanel* m_apiPanel = nullptr; // null until made

    // Main menu
    QAction* Clear1 = nullptr;
    QAction* Load1 = nullptr;
    QAction* Save1 = nullptr;
    QAction* Exit1 = nullptr;
    QAction* Settings1 = nullptr;
    QAction* EnterkeyclicksSendbutton1 = nullptr;
    QAction* MaintainConversationFlow1 = nullptr;
    QAction* SaveLogs1 = nullptr;
    QAction* KeepHistory1 = nullptr;
    QAction* ShowRawJSON1 = nullptr;
    QAction* StreamAnswers1 = nullptr;
    QAction* ViewasMarkdown1 = nullptr;
    QAction* SaveImages1 = nullptr;
    QAction* KeysInKeyring1 = nullptr;
    QAction* ResettoDefaults1 = nullptr;
    QAction* Help2 = nullptr;
    QAction* UpdateNotifications1 = nullptr;
    QAction* UpdateNotificationsBar = nullptr;
    QAction* SendFeedback1 = nullptr;
    QAction* About1 = nullptr;

    // The picture and audio pages, made with the other hidden parts; null until then
    // (main_window_media.cpp).
    PicturePage* m_createImagePage = nullptr;
    PicturePage* m_imageVariationPage = nullptr;
    PicturePage* m_editImagePage = nullptr;
    SpeechToTextPage* m_speechToTextPage = nullptr;
    TextToSpeechPage* m_textToSpeechPage = nullptr;

    // The update check (main_window_updates.cpp).
    UpdateController* m_updates = nullptr;

    // Short jobs the window starts and waits for no answer of (tidying the picture folder, loading
    // the network module); going with the window, they stop and are joined.
    std::vector<std::unique_ptr<WorkerCall>> m_sideJobs;
    std::vector<std::pair<QAction*, const OnOffOption*>> m_optionItems;
    std::vector<QWidget*> m_groupPages[kGroupCount];
    int m_shownGroup = kChatGroup;
    void StartSideJob(std::function<void()> job);
};

} // namespace askwell
