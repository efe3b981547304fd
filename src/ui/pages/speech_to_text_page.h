#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace askwell {

class PageHost;

// Speech to Text: the audio file, its language (or detected), the model, and the transcript with
// its "Save...".
class SpeechToTextPage : public QWidget {
    Q_OBJECT

public:
    SpeechToTextPage(PageHost& host, QWidget* parent);

    // SEND: the file's transcript replaces the box's text.
    void Send();
    // "Browse...": the audio file to send.
    void BrowseAudio();
    // "Save...": the transcript as UTF-8 text with a byte-order mark.
    void SaveTranscript();
    // "Auto Detect": the language list is chosen from only while it is off.
    void AutoDetectChanged();

private:
    PageHost& m_host;
    QLineEdit* m_file = nullptr;            // Edit5
    QPushButton* m_browse = nullptr;        // Button14
    QCheckBox* m_autoDetect = nullptr;      // CheckBox2
    QComboBox* m_languages = nullptr;       // ComboBox5
    QPushButton* m_send = nullptr;          // Button15
    QComboBox* m_models = nullptr;          // ComboBox9
    QPlainTextEdit* m_transcript = nullptr; // Memo6
    QPushButton* m_save = nullptr;          // Button16
};

} // namespace askwell
