// The Text to Speech and Speech to Text pages: their SEND flows, playback, browsing and saving.
#include "ui/window/main_window.h"

#include "platform/file_util.h"
#include "platform/text_util.h"
#include "requests/chat_request.h"
#include "requests/media_request.h"
#include "requests/speech_request.h"
#include "requests/transcription_request.h"
#include "translation/translation.h"
#include "ui/desktop/icons.h"
#include "ui/dialogs/dialogs.h"
#include "ui/qt_text.h"
#include "ui/runtime/audio_player.h"
#include "ui/runtime/request_runner.h"
#include "ui/pages/send_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextDocument>

#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <utility>

namespace askwell {
namespace {

// Texts of the warning boxes raised by the Speech to Text page's SEND when its file field is empty
// or names no existing file.
constexpr const char* kChooseAudioFile = "Please choose an audio file.";
constexpr const char* kFileNotFound = "File not found: ";
constexpr const char* kPlayCaption = "Play";
constexpr const char* kStopCaption = "Stop";
// Each filter is a caption and its patterns, joined by "|", as FileDialogOptions takes them.
constexpr const char* kSpeechFileFilter = "MP3 File (*.mp3)|*.mp3";
constexpr const char* kTranscriptFileFilter = "Text File (*.txt)|*.txt";
constexpr const char* kAudioFileFilter = "Supported Files (*.mp3;*.mp4;*.mpeg;*.mpga;*.m4a;*.wav;*.webm)|"
                                         "*.mp3;*.mp4;*.mpeg;*.mpga;*.m4a;*.wav;*.webm";
// Twice the right margin of Play/Stop in its bar (the button has none) comes off its half.
constexpr int kPlayButtonRightMargin = 0;

// Calls its callback on each Resize event of any object it is installed on; it only watches and
// never consumes the event.
class ResizeWatcher : public QObject {
public:
    ResizeWatcher(QObject* parent, std::function<void()> onResize)
        : QObject(parent), m_onResize(std::move(onResize)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            m_onResize();
        // The base filter returns false, so the resized widget still gets its Resize event after
        // the callback has run.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onResize;
};

// Every kind of line break the service may send becomes one line break of the box.
QString WithBoxLineBreaks(std::string_view text) {
    // CR LF must become LF before a lone CR does; the other order would turn each CR LF into two
    // breaks. For example "a\r\nb\rc" gives "a\nb\nc".
    QString lines = FromUtf8(text);
    lines.replace("\r\n", "\n");
    lines.replace('\r', '\n');
    return lines;
}

} // namespace

// A player maker given by the environment wins over the system player. setParent runs before
// release, so the player is owned by the window at every step and the unique_ptr never deletes it.
void TAppForm::ConnectAudioPages() {
    std::unique_ptr<AudioPlayer> player =
        m_environment.makeAudioPlayer ? m_environment.makeAudioPlayer() : MakeSystemAudioPlayer();
    player->setParent(this);
    MediaPlayer1 = player.release();

    connect(Button17, &QPushButton::clicked, this, &TAppForm::Button17Click);
    connect(Button18, &QPushButton::clicked, this, &TAppForm::Button18Click);
    connect(Button19, &QPushButton::clicked, this, &TAppForm::Button19Click);
    connect(Button14, &QPushButton::clicked, this, &TAppForm::Button14Click);
    connect(Button15, &QPushButton::clicked, this, &TAppForm::Button15Click);
    connect(Button16, &QPushButton::clicked, this, &TAppForm::Button16Click);
    connect(CheckBox2, &QCheckBox::toggled, this, &TAppForm::CheckBox2Click);

    // The page is laid out only while it shows, so a window resize alone can miss its new width.
    Memo5->parentWidget()->installEventFilter(new ResizeWatcher(this, [this] { ResizePlayButton(); }));
}

// Caps Play/Stop at half its page's width: a 600-pixel panel gives a maximum of 300; std::max
// keeps the cap from going below zero.
void TAppForm::ResizePlayButton() {
    const int panelWidth = Memo5->parentWidget()->width();
    Button19->setMaximumWidth(std::max(0, panelWidth / 2 - 2 * kPlayButtonRightMargin));
}

// Speech SEND: ignored while another request runs; no key or an empty text box stops it before
// anything is sent.
void TAppForm::Button17Click() {
    if (m_requestRunner->IsRunning())
        return;
    StatusBarSifirla();
    const std::string apiKey = TakeOpenAiKey(*this);
    if (apiKey.empty())
        return;
    if (Memo5->toPlainText().isEmpty()) {
        ShowWarningBox(kEnterText, Memo5);
        return;
    }

    BusyPointer busy;
    // repaint paints now, so "Please wait" shows before the runner's wait starts.
    StatusPanels[0]->setText(kPleaseWait);
    StatusPanels[0]->repaint();

    // The box's line breaks travel as CR LF, as the text box of a Windows desktop writes them.
    QString text = Memo5->toPlainText();
    // "a\nb" becomes "a\r\nb", which is then JSON-escaped as UTF-8 for the request body.
    text.replace("\n", "\r\n");
    const std::string escapedText = JsonEscape(Utf8(text));

    // The player may still hold temp.mp3, which the request replaces: a file it keeps open could
    // block the new answer, or be played half old, half new.
    MediaPlayer1->Stop();
    MediaPlayer1->Close();
    ShowPlayCaption();

    const std::string model = SpeechValue(Utf8(ComboBox8->currentText()));
    const std::string voice = SpeechValue(Utf8(ComboBox7->currentText()));
    MediaRequestContext context = MediaContextOf(*this, apiKey);
    QElapsedTimer elapsed;
    elapsed.start();

    // CreateSpeech deletes temp.mp3 before it sends, so a failure leaves none behind.
    auto run = m_requestRunner->Run([&](const std::atomic<bool>& cancel) {
        context.cancel = &cancel;
        return CreateSpeech(context, model, voice, escapedText);
    });
    // When the request never started or the window is closing, the page is left untouched.
    if (!run.started || run.closeRequested)
        return;
    const MediaResult& result = *run.value;
    // An error does not end the handler: the status is cleared and the box shown, and the checks
    // below still run.
    if (result.showError) {
        StatusBarSifirla();
        ShowErrorBox(FromUtf8(ErrorBoxText(result, run.cancelled)));
    }

    // Play and Save appear only when an answer file is on disk, whatever the result said.
    if (FileExists(DataFolder() / kTempMp3)) {
        PlayDefaultSound();
        Button18->setVisible(true);
        Button19->setVisible(true);
    }

    StatusPanels[0]->clear();
    // Milliseconds become seconds: 2500 ms gives 2.5.
    StatusPanels[3]->setText(ElapsedTimeText(static_cast<double>(elapsed.elapsed()) / 1000.0));
}

void TAppForm::Button19Click() {
    // Any caption other than Play means the button is in its Stop state, so this click stops and
    // closes the player.
    if (Button19->text() != kPlayCaption) {
        MediaPlayer1->Stop();
        MediaPlayer1->Close();
        ShowPlayCaption();
        return;
    }
    const std::filesystem::path file = DataFolder() / kTempMp3;
    // Without temp.mp3 there is nothing to play; only the default sound answers the click.
    if (!FileExists(file)) {
        PlayDefaultSound();
        return;
    }
    // Closing first releases whatever file the player held before it opens temp.mp3 again.
    MediaPlayer1->Close();
    MediaPlayer1->Open(file);
    // Only a playback that ran to its end restores the Play caption; other ends leave it as it is.
    MediaPlayer1->Play([this](PlaybackEnd end) { NotifyProc(end == PlaybackEnd::Completed); });
    Button19->setText(kStopCaption);
    Button19->setIcon(AppIcon("stop"));
}

void TAppForm::NotifyProc(bool completed) {
    // The player stays open on temp.mp3 until the next Play or Stop.
    if (completed)
        ShowPlayCaption();
}

void TAppForm::ShowPlayCaption() {
    Button19->setText(kPlayCaption);
    Button19->setIcon(AppIcon("play"));
}

// Copies temp.mp3 to the chosen path; a missing or unreadable temp.mp3 or a failed write ends in
// the error box.
void TAppForm::Button18Click() {
    FileDialogOptions options;
    options.defaultExtension = "mp3";
    options.filter = kSpeechFileFilter;
    const QString path = CurrentDialogs().SaveFile(this, options);
    if (path.isEmpty())
        return;
    try {
        WriteFileAtomic(Utf8ToPath(Utf8(path)), ReadFileBytes(DataFolder() / kTempMp3));
    } catch (const std::exception& error) {
        // Said aloud: otherwise the user leaves believing the speech is kept, and the next SEND
        // replaces the only copy.
        ShowErrorBox(FromUtf8(error.what()));
    }
}

// Only fills the file field; the file is checked when the transcription's SEND runs.
void TAppForm::Button14Click() {
    FileDialogOptions options;
    options.defaultExtension = "mp3";
    options.filter = kAudioFileFilter;
    const QString path = CurrentDialogs().OpenFile(this, options);
    if (!path.isEmpty())
        Edit5->setText(path);
}

// Transcription SEND: the same guards as the speech SEND, plus an empty path or a path to no
// existing file stops it with a warning on the field.
void TAppForm::Button15Click() {
    if (m_requestRunner->IsRunning())
        return;
    StatusBarSifirla();
    const std::string apiKey = TakeOpenAiKey(*this);
    if (apiKey.empty())
        return;
    const QString audioFile = Edit5->text();
    if (audioFile.isEmpty()) {
        ShowWarningBox(kChooseAudioFile, Edit5);
        return;
    }
    if (!FileExists(Utf8ToPath(Utf8(audioFile)))) {
        ShowWarningBox(kFileNotFound + audioFile, Edit5);
        return;
    }

    BusyPointer busy;
    StatusPanels[0]->setText(kPleaseWait);
    StatusPanels[0]->repaint();

    // With CheckBox2 checked the language code stays empty; CheckBox2Click disables the language
    // list in the same state.
    const std::string languageCode =
        CheckBox2->isChecked() ? std::string() : LanguageCodeOf(Utf8(ComboBox5->currentText()));
    const std::string model = Utf8(ComboBox9->currentText());
    MediaRequestContext context = MediaContextOf(*this, apiKey);
    QElapsedTimer elapsed;
    elapsed.start();

    auto run = m_requestRunner->Run([&](const std::atomic<bool>& cancel) {
        context.cancel = &cancel;
        return TranscribeAudio(context, Utf8ToPath(Utf8(audioFile)), model, languageCode);
    });
    if (!run.started || run.closeRequested)
        return;
    const TranscriptionResult& result = *run.value;
    if (result.showError) {
        StatusBarSifirla();
        ShowErrorBox(FromUtf8(ErrorBoxText(result, run.cancelled)));
    }

    // The transcript box is filled even after an error, with whatever text the result holds.
    Memo6->setPlainText(WithBoxLineBreaks(result.transcript));
    // Save is revealed only for a non-empty transcript, and never hidden again here.
    if (!result.transcript.empty())
        Button16->setVisible(true);

    StatusPanels[0]->clear();
    StatusPanels[3]->setText(ElapsedTimeText(static_cast<double>(elapsed.elapsed()) / 1000.0));
}

void TAppForm::Button16Click() {
    FileDialogOptions options;
    options.defaultExtension = "txt";
    options.filter = kTranscriptFileFilter;
    const QString path = CurrentDialogs().SaveFile(this, options);
    if (path.isEmpty())
        return;
    try {
        // The saved transcript starts with the UTF-8 byte-order mark, followed by the box's text
        // with CR LF line breaks.
        WriteFileAtomic(Utf8ToPath(Utf8(path)), std::string(kUtf8Bom) + TextWithCrLf(Memo6));
    } catch (const std::exception& error) {
        ShowErrorBox(FromUtf8(error.what()));
    }
}

void TAppForm::CheckBox2Click() {
    // The language list is usable only while CheckBox2 is unchecked, matching how Button15Click
    // reads it.
    ComboBox5->setEnabled(!CheckBox2->isChecked());
}

} // namespace askwell
