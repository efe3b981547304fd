// The Text to Speech and Speech to Text pages on the real window against the fake provider over
// TLS: the requests, the answers, the checks before a request, saving, and the Play/Stop state
// machine with a fake player, plus one real playback where the machine can play sound.
#include "window_fixture.h"

#include "platform/file_util.h"
#include "support/fake_server.h"
#include "support/multipart.h"
#include "ui/desktop/icons.h"
#include "ui/runtime/audio_player.h"
#include "ui/window/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace askwell {
namespace {

using namespace test::parts;

using test::DialogCall;
using test::DialogKind;
using test::FakeReply;
using test::FakeServer;
using test::ReceivedPart;

// Stands in for the media player: records what the window asks of it; the test delivers the
// completion notice.
class FakePlayer final : public AudioPlayer {
public:
    // Each override only appends its name to calls; Open adds the path in UTF-8, so a test can
    // compare it with "Open " + PathToUtf8(TempMp3()).
    void Close() override { Record("Close"); }
    void Open(const std::filesystem::path& file) override { Record("Open " + PathToUtf8(file)); }
    // The notice is kept instead of called, so a playback never ends from inside Play; it ends
    // only when the test calls End.
    void Play(Notice notice) override {
        Record("Play");
        m_notice = std::move(notice);
    }
    void Stop() override { Record("Stop"); }

    // The notice of the running playback, as the real player's event loop would deliver it.
    void End(PlaybackEnd end) {
        // ASSERT_TRUE inside this void member returns from End at once, so a second End without a
        // new Play fails the test instead of calling an empty function.
        ASSERT_TRUE(m_notice) << "no playback is running";
        // std::exchange empties m_notice before the old notice runs, so each notice fires at most
        // once, and a Play started from inside the notice stores its new notice without it being
        // wiped afterwards.
        std::exchange(m_notice, nullptr)(end);
    }

    // Every call in order, e.g. {"Close", "Open <path>", "Play"} for one Play click; tests clear
    // it just before the step they check.
    std::vector<std::string> calls;
    // Runs at each call, after it is recorded.
    std::function<void(const std::string&)> onCall;

private:
    // The call is pushed before onCall runs, so a hook already finds it at the end of calls.
    void Record(const std::string& call) {
        calls.push_back(call);
        if (onCall)
            onCall(call);
    }

    // Empty while no playback runs; set by Play and cleared by End.
    Notice m_notice;
};

// The system's player, with each playback's end also written down for the test.
class ObservedPlayer final : public AudioPlayer {
public:
    // The list of ends is shared, so the test keeps reading it while the window owns and may
    // destroy the player.
    explicit ObservedPlayer(std::shared_ptr<std::vector<PlaybackEnd>> ends)
        : m_inner(MakeSystemAudioPlayer()), m_ends(std::move(ends)) {}
    void Close() override { m_inner->Close(); }
    void Open(const std::filesystem::path& file) override { m_inner->Open(file); }
    void Play(Notice notice) override {
        // The wrapper holds its own copy of the shared pointer, so recording works even after the
        // player is gone; the end is pushed before the window's notice runs, so once the test sees
        // an entry the window has already handled it.
        m_inner->Play([ends = m_ends, notice = std::move(notice)](PlaybackEnd end) {
            ends->push_back(end);
            notice(end);
        });
    }
    void Stop() override { m_inner->Stop(); }

private:
    std::unique_ptr<AudioPlayer> m_inner;
    std::shared_ptr<std::vector<PlaybackEnd>> m_ends;
};

// MPEG-1 Layer III frames of silence (128 kbit/s, 44.1 kHz, mono, 26 ms each): all-zero side
// information and main data decode to silence.
std::string SilentMp3(int frames) {
    // 144 * 128000 / 44100 is 18432000 / 44100 = 417.96, cut to 417 by integer division, so each
    // frame is 417 bytes.
    constexpr size_t kFrameBytes = 144 * 128000 / 44100;
    std::string mp3;
    for (int i = 0; i < frames; ++i) {
        // The frame starts all zero and only its first four bytes are set, so everything after the
        // header stays zero.
        std::string frame(kFrameBytes, '\0');
        frame[0] = '\xFF';
        frame[1] = '\xFB';
        frame[2] = '\x90';
        frame[3] = '\xC0';
        // Frames are simply concatenated: SilentMp3(2) is 834 bytes and SilentMp3(40) is 16680
        // bytes, about 40 × 26 ms of sound.
        mp3 += frame;
    }
    return mp3;
}

// Both icons are rendered at kSmallIconSize and compared pixel by pixel, so the check holds for
// any icon drawn the same way as AppIcon(name).
bool SameIcon(const QIcon& shown, const char* name) {
    return shown.pixmap(kSmallIconSize).toImage() == AppIcon(name).pixmap(kSmallIconSize).toImage();
}

// Bytes as an answer body carries them, NUL and high bytes included.
const std::string kSpeechBytes = std::string("ID3\x03\0\0", 6) + SilentMp3(2) + "\xFF\xFE";

// By default the body is kSpeechBytes (6 + 834 + 2 = 842 bytes); tests pass short bodies such as
// "old speech" to tell two answers apart in temp.mp3.
FakeReply SpeechReply(std::string bytes = kSpeechBytes) {
    FakeReply reply;
    reply.body = std::move(bytes);
    reply.contentType = "audio/mpeg";
    return reply;
}

// Each test builds its own window, fake TLS server and temporary folder; m_player points into the
// window only while the window made with the default factory lives.
class AudioPagesTest : public test::WindowFixture {
protected:
    using PlayerFactory = std::function<std::unique_ptr<AudioPlayer>()>;

    // The window with a configuration holding a key, the OpenAI origin at the fake server, and a
    // fake player unless the test brings its own.
    TAppForm& Start(PlayerFactory makePlayer = {}) {
        // A key is set so the credential check passes and requests reach the fake server.
        TModelConfig config = test::Config("Fake");
        config.APIKey = "sk-test";
        return StartWith({config}, std::move(makePlayer));
    }

    // The models and settings files are written before the window exists; LastModel names the
    // first configuration, so that one is selected at start.
    TAppForm& StartWith(const std::vector<TModelConfig>& configs, PlayerFactory makePlayer = {}) {
        WriteModels(configs);
        WriteSettings({"LastModel=" + configs.front().Name});
        // Requests meant for OpenAI go to the fake server's origin instead.
        m_hosts.openAiOrigin = m_server.Origin();
        AppEnvironment environment = Environment();
        // The fake server's CA file, so the TLS connection to it can be verified.
        environment.caFile = PathToUtf8(m_server.CaFile());
        // With no factory given, the default one makes a FakePlayer and keeps a raw pointer in
        // m_player; m_player is only set once the window calls the factory, so tests that pass
        // their own factory must not use it.
        environment.makeAudioPlayer =
            makePlayer ? std::move(makePlayer) : [this]() -> std::unique_ptr<AudioPlayer> {
            auto player = std::make_unique<FakePlayer>();
            m_player = player.get();
            return player;
        };
        m_window = std::make_unique<TAppForm>(std::move(environment));
        m_window->show();
        // EXPECT, not ASSERT, because ASSERT needs a void function and this one returns a
        // reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->Button13Click();
        return *m_window;
    }

    // The page is chosen by its widget's object name, e.g. "TabSheet8" for Text to Speech and
    // "TabSheet7" for Speech to Text.
    void ShowPage(const char* page) { PageControl2(Window())->setCurrentWidget(Find<QWidget>(page)); }

    std::vector<DialogCall> Messages() const { return m_dialogs.CallsOf(DialogKind::Message); }
    // Status bar panels by index; ExpectOnlyElapsedTime reads panels 0 to 3.
    QString Panel(int index) const { return StatusPanel(*m_window, index)->text(); }
    // The file the window writes a speech answer to and plays from.
    std::filesystem::path TempMp3() const { return DataFolder() / "temp.mp3"; }
    // Button19's caption, "Play" or "Stop", is the visible state of the Play/Stop machine.
    QString Caption() const { return test::Named<QPushButton>(*m_window, "Button19")->text(); }

    // An ASSERT here only leaves this helper; the calling test goes on, so the EXPECTs below are
    // skipped when there is not exactly one box.
    void ExpectOneErrorBox(const std::string& text) {
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_EQ(Messages()[0].text.toStdString(), text);
        EXPECT_EQ(Messages()[0].title, "ERROR");
        EXPECT_EQ(Messages()[0].type, MessageType::Error);
    }

    // The status bar after a finished request: the elapsed time alone.
    void ExpectOnlyElapsedTime() {
        // Panels 0 to 2 are empty and panel 3 holds the elapsed time; only its prefix and suffix
        // are checked, never the number.
        EXPECT_EQ(Panel(0), "");
        EXPECT_EQ(Panel(1), "");
        EXPECT_EQ(Panel(2), "");
        EXPECT_TRUE(Panel(3).startsWith("Elapsed Time: ")) << Panel(3).toStdString();
        EXPECT_TRUE(Panel(3).endsWith(" sec")) << Panel(3).toStdString();
    }

    // The tests read the server's last request right after this returns, so the request has
    // finished by the time Button17Click returns.
    void SendSpeech(const QString& text) {
        Find<QPlainTextEdit>("Memo5")->setPlainText(text);
        Window().Button17Click();
    }

    // The default content only has to exist on disk; the transcription test passes its own bytes
    // to check what gets uploaded.
    std::filesystem::path WriteAudioFile(const std::string& name, const std::string& bytes = "RIFF....WAVE") {
        const std::filesystem::path file = m_files.Path() / name;
        WriteFileAtomic(file, bytes);
        return file;
    }

    // The path is given in UTF-8, as the window would get it from the browse dialog.
    void Transcribe(const std::filesystem::path& file) {
        Find<QLineEdit>("Edit5")->setText(QString::fromStdString(PathToUtf8(file)));
        Window().Button15Click();
    }

    // A fresh TLS server for every test, so request counts start at zero.
    FakeServer m_server{FakeServer::Mode::Tls};
    test::TempDir m_files;
    // Not owned here; the window deletes the player, and with it this pointer's target, when
    // m_window is reset.
    FakePlayer* m_player = nullptr; // owned by the window
};

TEST_F(AudioPagesTest, SpeechRequestCarriesTextModelAndVoiceAndItsAnswerBecomesTempMp3) {
    struct Case {
        const char* name;
        int model;
        int voice;
        QString text; // null: the box's text at start
        std::string body;
    };
    // The second body shows the escaping traced from the text: the quote becomes \", the backslash
    // \\, the line feed is sent as \r\n, and the tab as \t.
    const Case cases[] = {
        {"as the page starts", 0, 0, QString(),
         "{\"input\": \"Write something here...\", \"model\": \"gpt-4o-mini-tts\", \"voice\": \"alloy\"}"},
        {"TTS-1-HD with Shimmer", 2, 11, "Say \"hi\" \\ now\nbye\ttab",
         "{\"input\": \"Say \\\"hi\\\" \\\\ now\\r\\nbye\\ttab\", \"model\": \"tts-1-hd\", \"voice\": "
         "\"shimmer\"}"},
    };
    Start();
    ShowPage("TabSheet8");
    m_server.Push(SpeechReply());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both boxes are set by index: index 2 of ComboBox8 gives "tts-1-hd" and index 11 of
        // ComboBox7 gives "shimmer", as the expected bodies show.
        Find<QComboBox>("ComboBox8")->setCurrentIndex(c.model);
        Find<QComboBox>("ComboBox7")->setCurrentIndex(c.voice);
        if (!c.text.isNull())
            Find<QPlainTextEdit>("Memo5")->setPlainText(c.text);
        Window().Button17Click();

        const test::RecordedRequest request = m_server.LastRequest();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/v1/audio/speech");
        EXPECT_EQ(request.Header("Authorization"), "Bearer sk-test");
        EXPECT_EQ(request.Header("Content-Type"), "application/json");
        EXPECT_EQ(request.body, c.body);
        EXPECT_EQ(ReadFileBytes(TempMp3()), kSpeechBytes);
        // Mode 0600 leaves the file readable and writable by its owner alone.
        EXPECT_EQ(test::ModeOf(TempMp3()), 0600u); // the user's words
    }
    // One request and one beep for each successful case; the error test shows that a failed answer
    // gives no beep.
    EXPECT_EQ(m_server.RequestCount(), 2u);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(m_dialogs.Beeps(), 2);
    // Both the Save and the Play/Stop buttons are shown once a speech answer has arrived.
    EXPECT_TRUE(Find<QPushButton>("Button18")->isVisible());
    EXPECT_TRUE(Find<QPushButton>("Button19")->isVisible());
    EXPECT_EQ(Caption(), "Play");
    ExpectOnlyElapsedTime();
}

TEST_F(AudioPagesTest, SpeechErrorAnswerIsShownAndLeavesNoSpeechToPlay) {
    Start();
    ShowPage("TabSheet8");
    const std::string errorBody =
        "{\"error\": {\"message\": \"Invalid voice\", \"type\": \"invalid_request_error\"}}";

    // A first answer that fails: nothing to show.
    m_server.Reply(400, errorBody);
    SendSpeech("Hello");
    // A failure before any success leaves both buttons hidden and gives no beep.
    ExpectOneErrorBox(errorBody);
    EXPECT_FALSE(Find<QPushButton>("Button18")->isVisible());
    EXPECT_FALSE(Find<QPushButton>("Button19")->isVisible());
    EXPECT_EQ(m_dialogs.Beeps(), 0);
    ExpectOnlyElapsedTime();

    // After a success the buttons stay, but the old speech is gone with the failed request.
    m_server.Push(SpeechReply());
    SendSpeech("Hello");
    m_server.Reply(500, "upstream down", "text/plain");
    // Calls are cleared so that only the second failure's box is counted.
    m_dialogs.ClearCalls();
    SendSpeech("Hello again");
    ExpectOneErrorBox("upstream down");
    // The failed request removes temp.mp3 even though the earlier success had written it.
    EXPECT_FALSE(std::filesystem::exists(TempMp3()));
    EXPECT_TRUE(Find<QPushButton>("Button18")->isVisible());
    EXPECT_TRUE(Find<QPushButton>("Button19")->isVisible());

    // Play without temp.mp3: only the default sound.
    const int beeps = m_dialogs.Beeps();
    m_player->calls.clear();
    Find<QPushButton>("Button19")->click();
    EXPECT_EQ(m_dialogs.Beeps(), beeps + 1);
    // Without temp.mp3 the player is never touched: no Close, Open or Play, and the caption stays
    // "Play".
    EXPECT_TRUE(m_player->calls.empty());
    EXPECT_EQ(Caption(), "Play");
}

TEST_F(AudioPagesTest, MissingKeyTextOrAudioFileRefusesTheSend) {
    struct Case {
        const char* name;
        const char* page;
        QString key;
        QString text;      // Memo5 on Text to Speech
        QString audioFile; // Edit5 on Speech to Text
        std::string message;
        MessageType type;
        const char* focus; // the control that gets the focus
    };
    // The existing file is written before the window starts; the missing path is never created.
    const QString existing = QString::fromStdString(PathToUtf8(WriteAudioFile("voice.wav")));
    const QString missing = QString::fromStdString(PathToUtf8(m_files.Path() / "nowhere.mp3"));
    const Case cases[] = {
        {"speech without key", "TabSheet8", " \t", "Hi", "", "Please enter your API credentials.",
         MessageType::Information, "EditApiKey"},
        {"speech without text", "TabSheet8", "sk", "", "", "Please enter any text.", MessageType::Warning,
         "Memo5"},
        {"transcription without key", "TabSheet7", "", "", existing, "Please enter your API credentials.",
         MessageType::Information, "EditApiKey"},
        {"transcription without file", "TabSheet7", "sk", "", "", "Please choose an audio file.",
         MessageType::Warning, "Edit5"},
        {"transcription of a missing file", "TabSheet7", "sk", "", missing,
         "File not found: " + missing.toStdString(), MessageType::Warning, "Edit5"},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_dialogs.ClearCalls();
        m_player->calls.clear();
        // Settings1 is unchecked before each case, so the check below shows that the refusal
        // itself checked it.
        if (Settings1(Window())->isChecked())
            Window().Settings1Click();
        ShowPage(c.page);
        EditApiKey(Window())->setText(c.key);
        if (std::string_view(c.page) == "TabSheet8") {
            SendSpeech(c.text);
        } else {
            Find<QLineEdit>("Edit5")->setText(c.audioFile);
            Window().Button15Click();
        }
        EXPECT_EQ(m_server.RequestCount(), 0u);
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_EQ(Messages()[0].text.toStdString(), c.message);
        EXPECT_EQ(Messages()[0].type, c.type);
        // Warnings are titled "WARNING"; the missing key gives an Information box titled
        // "CREDENTIALS".
        EXPECT_EQ(Messages()[0].title, c.type == MessageType::Warning ? "WARNING" : "CREDENTIALS");
        const bool credentials = c.type == MessageType::Information;
        // Only the credentials refusal checks Settings1 and shows PageControl1; the warnings leave
        // them alone.
        EXPECT_EQ(Settings1(Window())->isChecked(), credentials);
        EXPECT_EQ(PageControl1(Window())->isVisible(), credentials);
        if (credentials) {
            // A whitespace-only key such as " \t" counts as missing, and the key box ends up
            // empty.
            EXPECT_EQ(EditApiKey(Window())->text(), "");
        }
        // ASSERT first, since a null focus widget would crash the name check.
        ASSERT_NE(Window().focusWidget(), nullptr);
        EXPECT_EQ(Window().focusWidget()->objectName(), c.focus);
        // A refused send leaves the player alone.
        EXPECT_TRUE(m_player->calls.empty());
    }
}

TEST_F(AudioPagesTest, AnotherProvidersConfigurationSendsTheOpenAiKeyOrNothing) {
    const std::filesystem::path audio = WriteAudioFile("voice.wav");
    for (const bool openAiHasKey : {true, false}) {
        SCOPED_TRACE(openAiHasKey ? "an OpenAI configuration has a key" : "none has");
        // The window is rebuilt for each pass; the old FakePlayer goes with it and the new
        // window's factory sets m_player again.
        m_window.reset();
        TAppForm& form = StartWith(test::ProviderConfigs(openAiHasKey ? "sk-test" : ""));
        for (int row = 0; row < test::kOtherProviderRows; ++row) {
            ListView1(form)->setCurrentRow(row);
            // The selected row's key is kept to check afterwards that the send did not change it.
            const QString selectedKey = EditApiKey(form)->text();
            for (const bool speech : {true, false}) {
                SCOPED_TRACE(ListView1(form)->item(row)->text().toStdString() +
                             (speech ? ", speech" : ", transcription"));
                m_dialogs.ClearCalls();
                if (Settings1(form)->isChecked())
                    form.Settings1Click();
                // Counts before and after show whether a request went out, since replies are
                // queued even when none is expected.
                const size_t before = m_server.RequestCount();
                if (speech) {
                    m_server.Push(SpeechReply());
                    ShowPage("TabSheet8");
                    SendSpeech("Hi");
                } else {
                    m_server.Reply(200, "{\"text\": \"Hi\"}");
                    ShowPage("TabSheet7");
                    Transcribe(audio);
                }

                if (openAiHasKey) {
                    ASSERT_EQ(m_server.RequestCount(), before + 1);
                    EXPECT_EQ(m_server.LastRequest().Header("Authorization"), "Bearer sk-test");
                    // The OpenAI key is sent and no key of the selected provider goes with it.
                    test::ExpectNoOtherProvidersKey(m_server.LastRequest());
                    EXPECT_TRUE(Messages().empty());
                } else {
                    EXPECT_EQ(m_server.RequestCount(), before);
                    // With no OpenAI key anywhere, nothing is sent and the refusal helper checks
                    // what the user is told.
                    ExpectNoOpenAiKeyRefusal();
                }
                EXPECT_EQ(EditApiKey(form)->text(), selectedKey)
                    << "the selected configuration is left alone";
            }
        }
    }
}

TEST_F(AudioPagesTest, PlayStopFollowsClicksAndOnlyACompletedPlayback) {
    Start();
    ShowPage("TabSheet8");
    m_server.Push(SpeechReply());
    SendSpeech("Hello");
    ASSERT_TRUE(Find<QPushButton>("Button19")->isVisible());
    const std::string open = "Open " + PathToUtf8(TempMp3());
    const auto expectState = [&](const char* caption, const char* icon) {
        EXPECT_EQ(Caption(), caption);
        EXPECT_TRUE(SameIcon(Find<QPushButton>("Button19")->icon(), icon));
    };

    m_player->calls.clear();
    Find<QPushButton>("Button19")->click();
    // A Play click always closes first, even when nothing was open, then opens temp.mp3 and plays
    // it.
    EXPECT_EQ(m_player->calls, (std::vector<std::string>{"Close", open, "Play"}));
    expectState("Stop", "stop");

    // An aborted or failed playback says nothing about the button.
    m_player->End(PlaybackEnd::Aborted);
    expectState("Stop", "stop");

    // Stop acts at once, without waiting for a notice.
    m_player->calls.clear();
    // Stop calls Stop then Close on the player and turns the button back right away.
    Find<QPushButton>("Button19")->click();
    EXPECT_EQ(m_player->calls, (std::vector<std::string>{"Stop", "Close"}));
    expectState("Play", "play");

    // Play again, then a Failed end leaves the button on "Stop" like Aborted did; the next click
    // stops it.
    Find<QPushButton>("Button19")->click();
    m_player->End(PlaybackEnd::Failed);
    expectState("Stop", "stop");
    Find<QPushButton>("Button19")->click();

    // A playback that reached its end turns the button back; the player stays open on the file, and
    // the next click plays it again from the start.
    Find<QPushButton>("Button19")->click();
    m_player->calls.clear();
    m_player->End(PlaybackEnd::Completed);
    expectState("Play", "play");
    EXPECT_TRUE(m_player->calls.empty());
    // Because the player stayed open, this click still closes and reopens the file, so playback
    // starts from the beginning.
    Find<QPushButton>("Button19")->click();
    EXPECT_EQ(m_player->calls, (std::vector<std::string>{"Close", open, "Play"}));
    expectState("Stop", "stop");
}

TEST_F(AudioPagesTest, NewSpeechRequestReleasesThePlayerBeforeReplacingTempMp3) {
    Start();
    ShowPage("TabSheet8");
    m_server.Push(SpeechReply("old speech"));
    SendSpeech("First");
    Find<QPushButton>("Button19")->click();
    ASSERT_EQ(Caption(), "Stop");

    // What the player held when it let go of the file.
    std::vector<std::string> seenAtClose;
    m_player->calls.clear();
    // At each Close the hook notes the request count and temp.mp3's bytes; "1 old speech" means
    // the player let go before the second request went out and before the file was replaced.
    m_player->onCall = [&](const std::string& call) {
        if (call == "Close")
            seenAtClose.push_back(std::to_string(m_server.RequestCount()) + " " + ReadFileBytes(TempMp3()));
    };
    m_server.Push(SpeechReply("new speech"));
    SendSpeech("Second");
    m_player->onCall = nullptr;

    // Exactly one Stop and one Close, and no new Open or Play: the new answer is not played by
    // itself.
    EXPECT_EQ(m_player->calls, (std::vector<std::string>{"Stop", "Close"}));
    EXPECT_EQ(seenAtClose, std::vector<std::string>{"1 old speech"});
    EXPECT_EQ(ReadFileBytes(TempMp3()), "new speech");
    // The button shows "Play" again once the new speech is in place.
    EXPECT_EQ(Caption(), "Play");
    EXPECT_TRUE(SameIcon(Find<QPushButton>("Button19")->icon(), "play"));
}

TEST_F(AudioPagesTest, SaveCopiesTempMp3WhereTheUserChose) {
    Start();
    ShowPage("TabSheet8");
    m_server.Push(SpeechReply());
    SendSpeech("Hello");

    const std::filesystem::path target = m_files.Path() / "speech.mp3";
    // An existing file at the target shows that saving replaces it.
    WriteFileAtomic(target, "an older file");
    // The queued path answers the next save dialog as if the user had chosen it.
    m_dialogs.QueuePath(QString::fromStdString(PathToUtf8(target)));
    Find<QPushButton>("Button18")->click();
    const std::vector<DialogCall> saves = m_dialogs.CallsOf(DialogKind::SaveFile);
    ASSERT_EQ(saves.size(), 1u);
    // The filter is given as "label|pattern".
    EXPECT_EQ(saves[0].file.filter, "MP3 File (*.mp3)|*.mp3");
    EXPECT_EQ(saves[0].file.defaultExtension, "mp3");
    EXPECT_EQ(ReadFileBytes(target), kSpeechBytes);

    // A copy that cannot be made is said, not swallowed.
    m_dialogs.QueuePath(QString::fromStdString(PathToUtf8(m_files.Path() / "no folder" / "speech.mp3")));
    Find<QPushButton>("Button18")->click();
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].title, "ERROR");
    EXPECT_EQ(Messages()[0].type, MessageType::Error);
}

TEST_F(AudioPagesTest, TranscriptionSendsModelFileAndChosenLanguage) {
    struct Case {
        const char* name;
        bool autoDetect;
        QString language;
        // A language code is only sent when auto detect is off.
        const char* code; // null: no language part
    };
    // The code comes from the square brackets, not the parentheses: "Uzbek (Latin [uz]" still
    // gives "uz".
    const Case cases[] = {
        {"auto detect ignores the list", true, "Chinese (Literary) [lzh]", nullptr},
        {"literary chinese", false, "Chinese (Literary) [lzh]", "lzh"},
        {"uzbek without its closing parenthesis", false, "Uzbek (Latin [uz]", "uz"},
    };
    // Built with an explicit length of 6 so the embedded NUL and high byte go into the upload.
    const std::string audio = std::string("ID3\0\x01\xFF", 6) + "voice";
    const std::filesystem::path file = WriteAudioFile("Talk.MP3", audio);
    Start();
    ShowPage("TabSheet7");
    // Index 1 of ComboBox9 gives "whisper-1" in the model part.
    Find<QComboBox>("ComboBox9")->setCurrentIndex(1);
    // One reply answers all three requests of the loop; its "\n" becomes a line break in Memo6.
    m_server.Reply(200, "{\"text\": \"Hello\\nworld\", \"usage\": {\"type\": \"duration\", \"seconds\": 2}}");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Find<QCheckBox>("CheckBox2")->setChecked(c.autoDetect);
        Find<QComboBox>("ComboBox5")->setCurrentText(c.language);
        // ASSERT that the language is in the list, so the case really tests the code taken from
        // that entry.
        ASSERT_EQ(Find<QComboBox>("ComboBox5")->currentText(), c.language);
        Transcribe(file);

        const test::RecordedRequest request = m_server.LastRequest();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/v1/audio/transcriptions");
        EXPECT_EQ(request.Header("Authorization"), "Bearer sk-test");
        EXPECT_TRUE(request.Header("Content-Type").starts_with("multipart/form-data; boundary="));
        // Parts come in the order model, file, then language; the file keeps its name's case
        // "Talk.MP3" and is sent as audio/mpeg despite the upper-case extension.
        std::vector<ReceivedPart> expected = {
            {"form-data; name=\"model\"", "", "whisper-1"},
            {"form-data; name=\"file\"; filename=\"Talk.MP3\"", "audio/mpeg", audio},
        };
        if (c.code)
            expected.push_back({"form-data; name=\"language\"", "", c.code});
        EXPECT_EQ(test::ParseMultipart(request), expected);
    }
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Find<QPlainTextEdit>("Memo6")->toPlainText(), "Hello\nworld");
    // Two blocks: the decoded "\n" splits the transcript into two lines.
    EXPECT_EQ(Find<QPlainTextEdit>("Memo6")->document()->blockCount(), 2);
    EXPECT_TRUE(Find<QPushButton>("Button16")->isVisible());
    ExpectOnlyElapsedTime();
}

TEST_F(AudioPagesTest, FailedTranscriptionEmptiesTheBoxButKeepsSave) {
    const std::filesystem::path file = WriteAudioFile("talk.wav");
    Start();
    ShowPage("TabSheet7");
    m_server.Reply(200, "{\"text\": \"First words\"}");
    Transcribe(file);
    ASSERT_EQ(Find<QPlainTextEdit>("Memo6")->toPlainText(), "First words");

    const std::string errorBody = "{\"error\": {\"message\": \"Audio file might be corrupted\"}}";
    m_server.Reply(400, errorBody);
    Transcribe(file);
    ExpectOneErrorBox(errorBody);
    // A failed answer clears the earlier transcript "First words" but leaves the Save button
    // shown.
    EXPECT_EQ(Find<QPlainTextEdit>("Memo6")->toPlainText(), "");
    EXPECT_TRUE(Find<QPushButton>("Button16")->isVisible());
    ExpectOnlyElapsedTime();

    // So an empty transcript can be saved: the byte-order mark alone.
    const std::filesystem::path target = m_files.Path() / "empty.txt";
    m_dialogs.QueuePath(QString::fromStdString(PathToUtf8(target)));
    Find<QPushButton>("Button16")->click();
    // An empty box saves just the three bytes of the UTF-8 byte-order mark.
    EXPECT_EQ(ReadFileBytes(target), "\xEF\xBB\xBF");

    // A 200 answer without "text" is a failure too.
    m_dialogs.ClearCalls();
    // A field named "transcript" instead of "text" counts as a failure and clears the box as well.
    m_server.Reply(200, "{\"transcript\": \"elsewhere\"}");
    Transcribe(file);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].title, "ERROR");
    EXPECT_EQ(Find<QPlainTextEdit>("Memo6")->toPlainText(), "");
}

TEST_F(AudioPagesTest, TranscriptIsSavedAsUtf8WithByteOrderMarkAndCrLf) {
    const std::filesystem::path file = WriteAudioFile("talk.wav");
    Start();
    ShowPage("TabSheet7");
    // Line feeds, CR LF and a lone CR; a no-break space and a line separator stay what they are.
    m_server.Reply(
        200, "{\"text\": \"Bonjour\\u00a0!\\nLine two\\r\\nthird\\rfourth \\u2028 same line \\u00e9\"}");
    Transcribe(file);
    // \n, \r\n and \r each start a new block, so four lines.
    EXPECT_EQ(Find<QPlainTextEdit>("Memo6")->document()->blockCount(), 4);

    const std::filesystem::path target = m_files.Path() / "transcript.txt";
    // A longer older file shows that saving truncates; the expected bytes have no leftover tail.
    WriteFileAtomic(target, "older text that is longer than the new one");
    m_dialogs.QueuePath(QString::fromStdString(PathToUtf8(target)));
    Find<QPushButton>("Button16")->click();
    const std::vector<DialogCall> saves = m_dialogs.CallsOf(DialogKind::SaveFile);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].file.filter, "Text File (*.txt)|*.txt");
    EXPECT_EQ(saves[0].file.defaultExtension, "txt");
    // Every line break becomes \r\n; U+00A0 is written as C2 A0 in UTF-8 and U+2028 stays inside
    // the same line.
    EXPECT_EQ(ReadFileBytes(target),
              "\xEF\xBB\xBF"
              "Bonjour\xC2\xA0!\r\nLine two\r\nthird\r\nfourth \xE2\x80\xA8 same line \xC3\xA9");
}

TEST_F(AudioPagesTest, BrowseFillsThePathAndAutoDetectSwitchesTheLanguageList) {
    Start();
    ShowPage("TabSheet7");
    Find<QLineEdit>("Edit5")->setText("typed.ogg");
    // An empty path stands for a cancelled dialog, which leaves the typed path unchanged.
    m_dialogs.QueuePath("");
    Find<QPushButton>("Button14")->click();
    EXPECT_EQ(Find<QLineEdit>("Edit5")->text(), "typed.ogg");
    m_dialogs.QueuePath("/music/talk.m4a");
    Find<QPushButton>("Button14")->click();
    EXPECT_EQ(Find<QLineEdit>("Edit5")->text(), "/music/talk.m4a");
    const std::vector<DialogCall> opens = m_dialogs.CallsOf(DialogKind::OpenFile);
    ASSERT_EQ(opens.size(), 2u);
    // Only the second dialog's filter and default extension are checked.
    EXPECT_EQ(opens[1].file.filter, "Supported Files (*.mp3;*.mp4;*.mpeg;*.mpga;*.m4a;*.wav;*.webm)|"
                                    "*.mp3;*.mp4;*.mpeg;*.mpga;*.m4a;*.wav;*.webm");
    EXPECT_EQ(opens[1].file.defaultExtension, "mp3");

    // Auto detect starts on, with the language list disabled.
    EXPECT_TRUE(Find<QCheckBox>("CheckBox2")->isChecked());
    EXPECT_FALSE(Find<QComboBox>("ComboBox5")->isEnabled());
    QTest::mouseClick(Find<QCheckBox>("CheckBox2"), Qt::LeftButton);
    EXPECT_TRUE(Find<QComboBox>("ComboBox5")->isEnabled());
    // Turning auto detect off enables the list on "English [en]"; turning it on again keeps that
    // choice.
    EXPECT_EQ(Find<QComboBox>("ComboBox5")->currentText(), "English [en]");
    QTest::mouseClick(Find<QCheckBox>("CheckBox2"), Qt::LeftButton);
    EXPECT_FALSE(Find<QComboBox>("ComboBox5")->isEnabled());
    EXPECT_EQ(Find<QComboBox>("ComboBox5")->currentText(), "English [en]");
}

TEST_F(AudioPagesTest, PlayTakesTheLeftHalfOfItsBarAtEveryWidth) {
    Start();
    // Both buttons are shown by hand, since no speech answer has made them visible yet.
    Find<QPushButton>("Button18")->show();
    Find<QPushButton>("Button19")->show();
    QWidget* panel = Find<QPlainTextEdit>("Memo5")->parentWidget();
    const auto resizeTo = [&](int width) {
        Window().resize(width, 760);
        // The new maximum width is laid out on the next pass of the event loop.
        QApplication::processEvents();
        QApplication::processEvents();
    };
    const auto expectHalves = [&] {
        // Play/Stop gets panel width / 2 rounded down, and Save takes the rest, e.g. an odd width
        // of 1001 gives 500 and 501.
        EXPECT_EQ(Find<QPushButton>("Button19")->width(), panel->width() / 2) << "panel " << panel->width();
        EXPECT_EQ(Find<QPushButton>("Button19")->width() + Find<QPushButton>("Button18")->width(),
                  panel->width());
    };

    ShowPage("TabSheet8");
    // 1801 checks an odd width, and 1000 checks that the window can shrink again after 1800.
    for (int width : {1800, 1801, 1000}) {
        SCOPED_TRACE(width);
        resizeTo(width);
        // A wide Play/Stop never holds the window at its old width.
        EXPECT_EQ(Window().width(), width);
        expectHalves();
    }

    // Grown while another page showed.
    ShowPage("TabSheet7");
    // Resized while the Speech to Text page was shown, so the halves must be set again when Text
    // to Speech comes back.
    resizeTo(1400);
    ShowPage("TabSheet8");
    QApplication::processEvents();
    QApplication::processEvents();
    expectHalves();
}

// The system's player comes from the module loaded on first use; a file it cannot decode ends the
// playback as failed, through the event loop, once.
TEST_F(AudioPagesTest, SystemPlayerReportsAnUndecodableFileAsFailed) {
    // 4096 bytes of 'x' give the system player a file it cannot decode.
    WriteFileAtomic(TempMp3(), std::string(4096, 'x'));
    const std::unique_ptr<AudioPlayer> player = MakeSystemAudioPlayer();
    std::vector<PlaybackEnd> ends;
    player->Open(TempMp3());
    player->Play([&](PlaybackEnd end) { ends.push_back(end); });
    EXPECT_TRUE(ends.empty()); // never from inside Play
    // Up to 20 seconds for the notice, which comes through the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ends.empty(); }, 20000));
    // A further 200 ms lets a second notice show up, so the check below proves there was exactly
    // one.
    QTest::qWait(200);
    EXPECT_EQ(ends, std::vector<PlaybackEnd>{PlaybackEnd::Failed});
}

// The one test that plays sound: a short MP3 through the system's player, to its end and then
// stopped. Machines without an audio output skip it.
TEST_F(AudioPagesTest, SystemPlayerPlaysShortMp3ToItsEndAndStopsAtOnce) {
    // Shared with ObservedPlayer, so the test sees each playback's end; m_player stays null in
    // this test.
    auto ends = std::make_shared<std::vector<PlaybackEnd>>();
    Start([ends] { return std::make_unique<ObservedPlayer>(ends); });
    ShowPage("TabSheet8");
    // Written straight to temp.mp3, so playing needs no speech request; 40 frames last about one
    // second.
    WriteFileAtomic(TempMp3(), SilentMp3(40));

    Window().Button19Click();
    ASSERT_EQ(Caption(), "Stop");
    const bool ended = QTest::qWaitFor([&] { return !ends->empty(); }, 20000);
    // A missing or wrong notice is skipped only when the machine has no audio output; otherwise it
    // fails the test.
    if (!ended || ends->front() != PlaybackEnd::Completed) {
        if (QMediaDevices::audioOutputs().isEmpty())
            GTEST_SKIP() << "No audio output device here: the media backend cannot play the MP3.";
        FAIL() << (ended ? "the playback failed" : "no notice within 20 s");
    }
    // A Completed end turns the caption back to "Play".
    EXPECT_EQ(Caption(), "Play");

    // Again from the start, then Stop before the playback can end: the button turns at once and
    // the playback ends as aborted. No event is handled between the two clicks, since a backend
    // without a sound device may play the whole file in a few milliseconds.
    Window().Button19Click();
    // Both clicks run with no event handled between them, so Stop comes before the playback can
    // end.
    ASSERT_EQ(Caption(), "Stop");
    Window().Button19Click();
    EXPECT_EQ(Caption(), "Play");
    // The stopped playback still sends its notice, as the second entry, within five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ends->size() == 2; }, 5000));
    EXPECT_EQ(ends->at(1), PlaybackEnd::Aborted);
    // The Aborted notice leaves the caption at "Play".
    EXPECT_EQ(Caption(), "Play");
}

} // namespace
} // namespace askwell
