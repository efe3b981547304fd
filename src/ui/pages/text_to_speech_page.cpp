#include "ui/pages/text_to_speech_page.h"

#include "platform/file_util.h"
#include "requests/chat_request.h"
#include "requests/speech_request.h"
#include "ui/desktop/icons.h"
#include "ui/dialogs/dialogs.h"
#include "ui/pages/page_controls.h"
#include "ui/page_host.h"
#include "ui/pages/send_support.h"
#include "ui/qt_text.h"
#include "ui/runtime/audio_player.h"
#include "ui/runtime/request_runner.h"
#include "ui/app_environment.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace askwell {

namespace {

constexpr const char* kPlayCaption = "Play";
constexpr const char* kStopCaption = "Stop";
constexpr const char* kSpeechFileFilter = "MP3 File (*.mp3)|*.mp3";
// Twice the right margin of Play/Stop in its bar (the button has none) comes off its half.
constexpr int kPlayButtonRightMargin = 0;

class ResizeWatcher : public QObject {
public:
    ResizeWatcher(QObject* parent, std::function<void()> onResize)
        : QObject(parent), m_onResize(std::move(onResize)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            m_onResize();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onResize;
};

} // namespace

TextToSpeechPage::TextToSpeechPage(PageHost& host, QWidget* parent) : QWidget(parent), m_host(host) {
    setObjectName("TabSheet8");
    auto* page = new QHBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);

    // The text box and, under it, the bar of Play/Stop and "Save..." share one panel, whose width
    // sizes Play/Stop (ResizePlayButton).
    m_panel = new QWidget(this);
    auto* left = new QVBoxLayout(m_panel);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    m_text = MakeTextBox(m_panel, "Memo5");
    m_text->setPlainText(
        QString::fromUtf8(kSpeechDefaultText.data(), static_cast<qsizetype>(kSpeechDefaultText.size())));
    left->addWidget(m_text, 1);
    auto* bar = new QWidget(m_panel);
    bar->setFixedHeight(39);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setSpacing(0);
    m_play = new QPushButton(AppIcon("play"), kPlayCaption, bar);
    m_play->setObjectName("Button19");
    m_play->setVisible(false);
    // ResizePlayButton sizes it through its maximum width only: a fixed width would become the
    // window's minimum and keep a widened window from narrowing again.
    m_play->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_save = new QPushButton(AppIcon("save48"), "Save...", bar);
    m_save->setObjectName("Button18");
    m_save->setVisible(false);
    m_save->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    barRow->addWidget(m_play, 1);
    barRow->addWidget(m_save, 1);
    left->addWidget(bar);
    page->addWidget(m_panel, 1);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(3, 0, 0, 0);
    column->setSpacing(3);
    m_send = MakeSendButton(this, "Button17", 50);
    m_models = MakeList(this, "ComboBox8", ToStringList(kSpeechModels));
    m_voices = MakeList(this, "ComboBox7", ToStringList(kSpeechVoices));
    m_voices->setMaxVisibleItems(20);
    column->addWidget(m_send);
    column->addWidget(m_models);
    column->addWidget(m_voices);
    column->addStretch(1);
    page->addWidget(MakeColumnHolder(this, column, kSendColumnWidth));

    const AppEnvironment& environment = host.Environment();
    std::unique_ptr<AudioPlayer> player =
        environment.makeAudioPlayer ? environment.makeAudioPlayer() : MakeSystemAudioPlayer();
    player->setParent(this);
    m_player = player.release();

    connect(m_send, &QPushButton::clicked, this, &TextToSpeechPage::Send);
    connect(m_save, &QPushButton::clicked, this, &TextToSpeechPage::SaveSpeech);
    connect(m_play, &QPushButton::clicked, this, &TextToSpeechPage::PlayOrStop);
    // The page is laid out only while it shows, so a window resize alone can miss its new width.
    m_panel->installEventFilter(new ResizeWatcher(this, [this] { ResizePlayButton(); }));
    ResizePlayButton();
}

void TextToSpeechPage::ResizePlayButton() {
    m_play->setMaximumWidth(std::max(0, m_panel->width() / 2 - 2 * kPlayButtonRightMargin));
}

void TextToSpeechPage::Send() {
    const std::string apiKey = StartMediaSend(m_host);
    if (apiKey.empty())
        return;
    if (m_text->toPlainText().isEmpty()) {
        ShowWarningBox(kEnterText, m_text);
        return;
    }

    BusyPointer busy;
    ShowPleaseWait(m_host);

    // The box's line breaks travel as CR LF, as the text box of a Windows desktop writes them.
    QString text = m_text->toPlainText();
    text.replace("\n", "\r\n");
    const std::string escapedText = JsonEscape(Utf8(text));

    // The player may still hold temp.mp3, which the request replaces: a file it keeps open could
    // block the new answer, or be played half old, half new.
    m_player->Stop();
    m_player->Close();
    ShowPlayCaption();

    const std::string model = SpeechValue(Utf8(m_models->currentText()));
    const std::string voice = SpeechValue(Utf8(m_voices->currentText()));
    MediaRequestContext context = MediaContextOf(m_host, apiKey);
    QElapsedTimer elapsed;
    elapsed.start();

    // CreateSpeech deletes temp.mp3 before it sends, so a failure leaves none behind.
    auto run = m_host.SharedRunner().Run([&](const std::atomic<bool>& cancel) {
        context.cancel = &cancel;
        return CreateSpeech(context, model, voice, escapedText);
    });
    if (!run.started || run.closeRequested)
        return;
    const MediaResult& result = *run.value;
    if (result.showError)
        ShowRequestFailure(m_host, result, run.cancelled);

    if (FileExists(m_host.DataFolder() / kTempMp3)) {
        PlayDefaultSound();
        m_save->setVisible(true);
        m_play->setVisible(true);
    }
    ShowSendFinished(m_host, elapsed);
}

void TextToSpeechPage::PlayOrStop() {
    if (m_play->text() != kPlayCaption) {
        m_player->Stop();
        m_player->Close();
        ShowPlayCaption();
        return;
    }
    const std::filesystem::path file = m_host.DataFolder() / kTempMp3;
    if (!FileExists(file)) {
        PlayDefaultSound();
        return;
    }
    m_player->Close();
    m_player->Open(file);
    m_player->Play([this](PlaybackEnd end) { NotifyProc(end == PlaybackEnd::Completed); });
    m_play->setText(kStopCaption);
    m_play->setIcon(AppIcon("stop"));
}

void TextToSpeechPage::NotifyProc(bool completed) {
    // The player stays open on temp.mp3 until the next Play or Stop.
    if (completed)
        ShowPlayCaption();
}

void TextToSpeechPage::ShowPlayCaption() {
    m_play->setText(kPlayCaption);
    m_play->setIcon(AppIcon("play"));
}

// A failure is said aloud: the next SEND replaces the only copy.
void TextToSpeechPage::SaveSpeech() {
    SaveToChosenFile(window(), kSpeechFileFilter, "mp3",
                     [this] { return ReadFileBytes(m_host.DataFolder() / kTempMp3); });
}

} // namespace askwell
