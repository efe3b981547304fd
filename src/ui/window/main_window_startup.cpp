// Start-up and shut-down of the main window: creation sequence, first show, close, and the two
// commands that act on the configuration as a whole.
#include "ui/window/main_window.h"

#include "config/data_folder.h"
#include "platform/error.h"
#include "platform/file_recovery.h"
#include "platform/file_util.h"
#include "platform/http_client.h"
#include "ui/desktop/icons.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/file_notices.h"
#include "ui/pages/api_settings_panel.h"
#include "ui/pages/chat_page.h"
#include "history/history_store.h"
#include "ui/pages/enter_key_filter.h"
#include "ui/pages/history_page.h"
#include "ui/pages/log_page.h"
#include "ui/qt_text.h"
#include "ui/runtime/history_keeper.h"
#include "ui/views/answer_panel.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <system_error>

namespace askwell {

namespace {

// The left bar's three pictures while each group is shown: its own lit, the others dimmed.
constexpr const char* kGroupPictures[kGroupCount][3] = {
    {"chat128", "image128 (2)", "audio128 (2)"},
    {"chat128 (2)", "image128", "audio128 (2)"},
    {"chat128 (2)", "image128 (2)", "audio128"},
};

} // namespace

void TAppForm::FormCreate() {
    const std::filesystem::path& executable = m_environment.executablePath;
    m_identity = ReadProductIdentity(executable);
    setWindowTitle(QString::fromStdString(m_identity.windowTitle));

    m_dataFolder = ChooseDataFolder(m_identity.companyName, m_identity.productName, executable.parent_path(),
                                    m_environment.perUserBase);
    // A save killed half-way during the last run leaves its pieces here.
    CleanUpInterruptedSaves(m_dataFolder);
    m_settings = std::make_unique<Settings>(Settings::Open(m_dataFolder));
    m_history = new HistoryKeeper(m_dataFolder / HistoryStore::kFileName, this);
    PageControl2->setCurrentIndex(0);

    const ServiceHosts& hosts = m_environment.hosts;
    m_modelConfigs = std::make_unique<ModelConfigs>(
        m_dataFolder / "models.json",
        PresetOrigins{hosts.openAiOrigin, hosts.geminiOrigin, hosts.anthropicOrigin});
    ModelLoadReport modelsLoad;
    try {
        modelsLoad = m_modelConfigs->LoadModelConfigs();
    } catch (const Error& error) {
        ShowMessageDialog(QString::fromStdString(error.what()), MessageType::Error, DialogButton::Ok,
                          QString::fromStdString(m_identity.productName));
    }

    BindOptions();
    m_history->SetEnabled(m_settings->Get(kKeepHistoryOption));
    if (m_settings->Get(kViewAsMarkdownOption)) {
        m_chatPage->Answer().ShowTextView(true);
    }

    const std::string imageFolder = m_settings->ImageDirectory();
    SaveImages1->setChecked(!imageFolder.empty() && IsFolderWritable(Utf8ToPath(imageFolder)));

    m_chatPage->ApplyStoredFontSizes();

    std::vector<std::filesystem::path> languageFolders{executable.parent_path() / "Languages"};
    const std::vector<std::filesystem::path> defaults = DefaultLanguageFolders();
    if (defaults.size() > 1) {
        languageFolders.insert(languageFolders.end(), defaults.begin() + 1, defaults.end());
    }
    m_language = std::make_unique<LanguageState>(languageFolders, m_environment.uiLanguageId);
    m_language->LoadLanguage();
    SetActiveLanguage(m_language.get());
    // The menu items that are not in the original menus read in the user's language.
    StreamAnswers1->setText(Tr("Stream Answers"));
    KeysInKeyring1->setText(Tr("Store API Keys in the Keyring"));
    if (m_settings->Get(kKeysInKeyringOption)) {
        m_keysInKeyring = true;
        KeysInKeyring1->setChecked(true);
    }
    KeepHistory1->setText(Tr("Keep History"));

    // Told once the language is known: a file that could not be read and what took its place.
    QStringList notices;
    if (const std::optional<SettingsReset>& reset = m_settings->ResetAtOpen())
        notices << SettingsResetNotice(m_settings->Path(), *reset);
    notices << ModelsLoadNotice(m_modelConfigs->File(), modelsLoad);
    for (const QString& notice : notices) {
        if (!notice.isEmpty())
            ShowMessageDialog(notice, MessageType::Warning, DialogButton::Ok,
                              QString::fromStdString(m_identity.productName));
    }

    // The update check hooks its handler on this timer; it runs from creation as before.
    TimerChecker = new QTimer(this);
    TimerChecker->setObjectName("TimerChecker");
    TimerChecker->setInterval(1000);
    TimerChecker->start();
}

void TAppForm::EnsureHiddenParts() {
    if (m_hiddenPartsBuilt) {
        return;
    }
    m_hiddenPartsBuilt = true;
    // Reaching the keyring loads its libraries and opens the session bus: that waits for the first
    // paint too. The keys then come in the background; a SEND waits for them.
    if (m_keysInKeyring)
        FetchKeptKeys();
    if (m_logPage->MakeView(FromUtf8(m_identity.productName)))
        SaveLogs1->setChecked(true);
    m_apiPanel = new ApiSettingsPanel(*this, *m_modelConfigs, PanelClient);
    connect(m_apiPanel, &ApiSettingsPanel::ModelListArrived, this,
            [this](const std::string& body) { ShowAnswerText(body); });
    static_cast<QVBoxLayout*>(PanelClient->layout())->insertWidget(0, m_apiPanel);
    m_apiPanel->SelectLastModel();
    m_historyPage = new HistoryPage(*this, PageControl2);
    AddGroupPage(kChatGroup, m_historyPage, Tr("History"));
    ConnectHistory();

    // Pictures are copied there whole or not at all; a copy killed half-way leaves a temporary file.
    if (const std::string imageFolder = m_settings->ImageDirectory(); !imageFolder.empty()) {
        StartSideJob([folder = Utf8ToPath(imageFolder)] { CleanUpInterruptedSaves(folder); });
    }
    BuildMediaPages();
}

void TAppForm::StartSideJob(std::function<void()> job) {
    m_sideJobs.push_back(
        std::make_unique<WorkerCall>([job = std::move(job)](const std::atomic<bool>&) { job(); }, nullptr));
}

void TAppForm::FormShow() {
    m_chatPage->StartPrompt();
}

void TAppForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_shownOnce) {
        return;
    }
    m_shownOnce = true;
    if (!RestoreWindowGeometry()) {
        if (const QScreen* display = screen()) {
            const QRect area = display->availableGeometry();
            move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
        }
    }
    FormShow();
    ResizeChatBox();
    // The web engine takes a good while to load and start: the view waits for the first paint.
    m_firstPaintDue = true;
}

void TAppForm::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    if (m_firstPaintDue) {
        // Runs once this paint has gone to the screen: the event loop flushes it before the timer.
        QTimer::singleShot(0, this, &TAppForm::AfterFirstPaint);
    }
}

void TAppForm::AfterFirstPaint() {
    if (!m_firstPaintDue) {
        return;
    }
    m_firstPaintDue = false;
    EnsureHiddenParts();
    // Drawn from its SVG at the sizes task bars pick from, which takes a few milliseconds; the window
    // manager takes the icon of a window on screen as well.
    if (QApplication::windowIcon().isNull()) {
        QApplication::setWindowIcon(ApplicationIcon());
    }
    if (!m_environment.createHtmlView) {
        return;
    }
    // Long before anyone can press SEND, and beside the view's making on the other core.
    StartSideJob([] { HttpClient::WarmUp(); });
    m_chatPage->Answer().BuildHtmlView();
}

bool TAppForm::RestoreWindowGeometry() {
    const QByteArray stored = QByteArray::fromBase64(QByteArray::fromStdString(m_settings->WindowGeometry()));
    if (stored.isEmpty())
        return false;
    const QRect before = geometry();
    if (!restoreGeometry(stored)) {
        setGeometry(before);
        return false;
    }
    // A place on a screen that is gone (or mostly off every screen) is not kept: the window is centred.
    const QRect frame = frameGeometry();
    for (const QScreen* display : QGuiApplication::screens()) {
        const QRect shared = display->availableGeometry().intersected(frame);
        if (shared.width() * 2 >= frame.width() && shared.height() * 2 >= frame.height())
            return true;
    }
    showNormal();
    setGeometry(before);
    return false;
}

void TAppForm::StoreWindowGeometry() {
    try {
        m_settings->SetWindowGeometry(saveGeometry().toBase64().toStdString());
    } catch (const Error&) {
        // Keeping the window's place is a convenience; closing goes on.
    }
}

void TAppForm::FormClose() {
    FinishKeyringWrites();
    m_chatPage->Answer().StoreBrowserZoom();
    StoreWindowGeometry();
}

void TAppForm::closeEvent(QCloseEvent* event) {
    if (!m_restarting) {
        FormClose();
    }
    QMainWindow::closeEvent(event);
}

void TAppForm::ResettoDefaults1Click() {
    if (!AskYesNo(Tr("Restart Application?"))) {
        return;
    }
    OfferToRemoveKeyringEntries();
    std::error_code ignored;
    std::filesystem::remove(m_dataFolder / "models.json", ignored);
    std::filesystem::remove(m_dataFolder / std::string(kSettingsFileName), ignored);
    QCoreApplication::processEvents();
    if (m_environment.restart) {
        m_environment.restart();
    }
    // Leave without the close handling, so nothing is written back over the deleted files.
    m_restarting = true;
    if (m_environment.quit)
        m_environment.quit();
}

void TAppForm::AddGroupPage(int group, QWidget* page, const QString& caption) {
    // The groups' pages follow each other in the tab bar, group by group.
    int at = 0;
    for (int before = 0; before <= group; ++before)
        at += static_cast<int>(m_groupPages[before].size());
    PageControl2->insertTab(at, page, caption);
    PageControl2->setTabVisible(at, group == m_shownGroup);
    m_groupPages[group].push_back(page);
}

void TAppForm::ShowGroup(int group) {
    EnsureHiddenParts();
    m_shownGroup = group;
    for (int each = 0; each < kGroupCount; ++each)
        for (QWidget* page : m_groupPages[each])
            PageControl2->setTabVisible(PageControl2->indexOf(page), each == group);
    QToolButton* buttons[kGroupCount] = {Button1, Button2, Button13};
    for (int i = 0; i < kGroupCount; ++i) {
        buttons[i]->setIcon(AppIcon(kGroupPictures[group][i]));
        buttons[i]->setProperty("picture", QString(kGroupPictures[group][i]));
    }
    PageControl2->setCurrentWidget(m_groupPages[group].front());
}

void TAppForm::Button1Click() {
    ShowGroup(kChatGroup);
}

void TAppForm::Button2Click() {
    ShowGroup(kImageGroup);
}

void TAppForm::Button13Click() {
    ShowGroup(kAudioGroup);
}

} // namespace askwell
