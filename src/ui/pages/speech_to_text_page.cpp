/*
 * Builds the Speech to Text page and sends its audio file for transcription. The constructor lays
 * out the file row, the language row, the SEND column and the read-only transcript box with its
 * save button, then wires each button to its method. Send checks the key, the file name and the
 * file's existence, then runs TranscribeAudio on the host's shared runner with a cancel flag and
 * puts the result into the box. SaveTranscript writes the box's text, and AutoDetectChanged keeps
 * the language list usable only while Auto Detect is off.
 */
#include "ui/pages/speech_to_text_page.h"

#include "platform/file_util.h"
#include "platform/text_util.h"
#include "requests/transcription_request.h"
#include "ui/pages/page_controls.h"
#include "ui/page_host.h"
#include "ui/pages/send_support.h"
#include "ui/qt_text.h"
#include "ui/runtime/request_runner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <atomic>
#include <string>
#include <string_view>

namespace askwell {

namespace {

constexpr const char* kChooseAudioFile = "Please choose an audio file.";
constexpr const char* kFileNotFound = "File not found: ";
constexpr const char* kTranscriptFileFilter = "Text File (*.txt)|*.txt";
constexpr const char* kAudioFileFilter = "Supported Files (*.mp3;*.mp4;*.mpeg;*.mpga;*.m4a;*.wav;*.webm)|"
                                         "*.mp3;*.mp4;*.mpeg;*.mpga;*.m4a;*.wav;*.webm";
constexpr int kSendColumnHolderWidth = 145;

// Every kind of line break the service may send becomes one line break of the box.
QString WithBoxLineBreaks(std::string_view text) {
    // The two-character "\r\n" must be replaced before the lone '\r', or each CR LF would become
    // two breaks: "a\r\nb\rc" becomes "a\nb\nc".
    QString lines = FromUtf8(text);
    lines.replace("\r\n", "\n");
    lines.replace('\r', '\n');
    return lines;
}

} // namespace

SpeechToTextPage::SpeechToTextPage(PageHost& host, QWidget* parent) : QWidget(parent), m_host(host) {
    setObjectName("TabSheet7");
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* top = new QWidget(this);
    top->setFixedHeight(70);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(6, 6, 0, 0);
    m_file = MakeEdit(top, "Edit5", 252);
    m_browse = MakeButton(top, "Button14", "Browse...");
    m_autoDetect = new QCheckBox("Auto Detect", top);
    m_autoDetect->setObjectName("CheckBox2");
    m_autoDetect->setChecked(true);
    m_languages = MakeList(top, "ComboBox5", ToStringList(TranscriptionLanguages()));
    // The list starts disabled because Auto Detect starts checked; the toggled signal is connected
    // only afterwards, so AutoDetectChanged never runs for this first state.
    m_languages->setCurrentIndex(static_cast<int>(kDefaultTranscriptionLanguage));
    m_languages->setEnabled(false);
    auto* languageRow = new QHBoxLayout;
    languageRow->setSpacing(4);
    auto* languageLabel = new QLabel("Language:", top);
    languageLabel->setBuddy(m_languages);
    languageRow->addWidget(languageLabel);
    languageRow->addWidget(m_autoDetect);
    languageRow->addWidget(m_languages);
    languageRow->addStretch(1);
    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    left->addLayout(FileRow(top, "Audio File:", m_file, m_browse));
    left->addLayout(languageRow);
    left->addStretch(1);
    topRow->addLayout(left, 1);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(3, 4, 0, 0);
    column->setSpacing(3);
    m_send = MakeSendButton(top, "Button15", 33);
    m_models = MakeList(top, "ComboBox9", ToStringList(kTranscriptionModels));
    column->addWidget(m_send);
    column->addWidget(m_models);
    column->addStretch(1);
    topRow->addWidget(MakeColumnHolder(top, column, kSendColumnHolderWidth));
    page->addWidget(top);

    m_transcript = MakeTextBox(this, "Memo6");
    m_transcript->setReadOnly(true);
    // The transcript box takes the button colour as its background.
    QPalette palette = m_transcript->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    m_transcript->setPalette(palette);
    page->addWidget(m_transcript, 1);
    m_save = MakeSaveButton(this, "Button16");
    page->addWidget(m_save);

    connect(m_browse, &QPushButton::clicked, this, &SpeechToTextPage::BrowseAudio);
    connect(m_send, &QPushButton::clicked, this, &SpeechToTextPage::Send);
    connect(m_save, &QPushButton::clicked, this, &SpeechToTextPage::SaveTranscript);
    connect(m_autoDetect, &QCheckBox::toggled, this, &SpeechToTextPage::AutoDetectChanged);
}

void SpeechToTextPage::BrowseAudio() {
    BrowseFileInto(m_file, kAudioFileFilter, "mp3");
}

void SpeechToTextPage::Send() {
    // An empty key ends the send before any field is checked.
    const std::string apiKey = StartMediaSend(m_host);
    if (apiKey.empty())
        return;
    const QString audioFile = m_file->text();
    if (audioFile.isEmpty()) {
        ShowWarningBox(kChooseAudioFile, m_file);
        return;
    }
    // The file's existence is checked here, before the busy pointer and the wait notice, so a
    // wrong name only shows a warning on the file field.
    if (!FileExists(Utf8ToPath(Utf8(audioFile)))) {
        ShowWarningBox(kFileNotFound + audioFile, m_file);
        return;
    }

    BusyPointer busy;
    ShowPleaseWait(m_host);

    // Empty when Auto Detect is checked; otherwise the code of the chosen language's name.
    const std::string languageCode =
        m_autoDetect->isChecked() ? std::string() : LanguageCodeOf(Utf8(m_languages->currentText()));
    const std::string model = Utf8(m_models->currentText());
    MediaRequestContext context = MediaContextOf(m_host, apiKey);
    QElapsedTimer elapsed;
    elapsed.start();

    // The job captures the locals by reference, which holds because Run has returned with its
    // value before they leave scope; context.cancel points at the runner's flag only during the
    // job.
    auto run = m_host.SharedRunner().Run([&](const std::atomic<bool>& cancel) {
        context.cancel = &cancel;
        return TranscribeAudio(context, Utf8ToPath(Utf8(audioFile)), model, languageCode);
    });
    // When nothing started, or the window is closing, the page is left as it was.
    if (!run.started || run.closeRequested)
        return;
    const TranscriptionResult& result = *run.value;
    if (result.showError)
        ShowRequestFailure(m_host, result, run.cancelled);

    // The box is replaced even after a failure, so an empty result clears the previous transcript.
    m_transcript->setPlainText(WithBoxLineBreaks(result.transcript));
    // An empty transcript does not hide a save button that is already visible.
    if (!result.transcript.empty())
        m_save->setVisible(true);
    ShowSendFinished(m_host, elapsed);
}

void SpeechToTextPage::SaveTranscript() {
    // The saved text gets a UTF-8 byte-order mark and CR LF line breaks.
    SaveToChosenFile(window(), kTranscriptFileFilter, "txt",
                     [this] { return std::string(kUtf8Bom) + TextWithCrLf(m_transcript); });
}

void SpeechToTextPage::AutoDetectChanged() {
    // Checked means the language is detected, so the list is disabled.
    m_languages->setEnabled(!m_autoDetect->isChecked());
}

} // namespace askwell
