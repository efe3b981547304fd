#pragma once

#include <QWidget>

class QComboBox;
class QPlainTextEdit;
class QPushButton;

namespace askwell {

class AudioPlayer;
class PageHost;

// Text to Speech: the text to speak with its SEND, model and voice, and under the text the bar of
// Play/Stop and "Save..." for the spoken temp.mp3.
class TextToSpeechPage : public QWidget {
    Q_OBJECT

public:
    TextToSpeechPage(PageHost& host, QWidget* parent);

    // SEND: speaks the text into temp.mp3.
    void Send();
    // Play/Stop: plays temp.mp3, or stops the playback.
    void PlayOrStop();
    // "Save...": a copy of temp.mp3.
    void SaveSpeech();
    // Play/Stop takes the left half of the bar under the text to speak, "Save..." the rest.
    void ResizePlayButton();

private:
    // The player's notice: only a playback that reached its end turns Play/Stop back to "Play".
    void NotifyProc(bool completed);
    void ShowPlayCaption();

    PageHost& m_host;
    QWidget* m_panel = nullptr;       // the text and the bar under it
    QPlainTextEdit* m_text = nullptr; // Memo5
    QPushButton* m_send = nullptr;    // Button17
    QComboBox* m_models = nullptr;    // ComboBox8
    QComboBox* m_voices = nullptr;    // ComboBox7
    QPushButton* m_play = nullptr;    // Button19
    QPushButton* m_save = nullptr;    // Button18
    AudioPlayer* m_player = nullptr;  // MediaPlayer1
};

} // namespace askwell
