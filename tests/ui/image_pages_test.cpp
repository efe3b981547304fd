// The three picture pages on the real window against the fake provider over TLS: what each SEND
// sends, what it shows and copies, its refusals and failures, "Save...", "Browse..." and the
// "Save Images" option.
#include "window_fixture.h"

#include "platform/file_util.h"
#include "platform/png.h"
#include "support/fake_server.h"
#include "support/multipart.h"
#include "ui/runtime/request_runner.h"
#include "ui/views/picture_view.h"
#include "ui/window/main_window.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace askwell {
namespace {

using namespace test::parts;

namespace fs = std::filesystem;
using test::DialogCall;
using test::DialogKind;
using test::FakeReply;
using test::FakeServer;
using test::ReceivedPart;

// The key every request must carry as "Bearer sk-test".
constexpr const char* kKey = "sk-test";

// Encodes in memory in the given Qt format. If the format cannot be written, the EXPECT fails but
// whatever bytes exist are still returned.
std::string EncodePicture(const QImage& image, const char* format = "PNG") {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes.toStdString();
}

// RGB32 has no alpha, so every pixel is the opaque colour.
QImage Filled(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// The status is left at FakeReply's default. Only the body and content type are set.
FakeReply PictureReply(std::string bytes, std::string contentType = "image/png") {
    FakeReply reply;
    reply.body = std::move(bytes);
    reply.contentType = std::move(contentType);
    return reply;
}

FakeReply JsonReply(int status, std::string body) {
    FakeReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

// Counts every entry, not only regular files. directory_iterator throws if the folder is missing.
size_t CountFiles(const fs::path& folder) {
    size_t count = 0;
    for ([[maybe_unused]] const fs::directory_entry& entry : fs::directory_iterator(folder))
        ++count;
    return count;
}

// A PNG of the given colour type written by the project's own encoder, so tests choose exactly
// what the checks see (alpha channel or not).
void WritePng(const fs::path& file, uint32_t width, uint32_t height, int colorType) {
    // Pixels are appended byte by byte, row by row: red x*4, green y*4, blue 0x80. RGBA adds alpha
    // 0 on the left half and 0xFF on the right; at 64 wide, x=31 is clear and x=32 opaque. Any
    // colour type other than kPngRgba is written with three channels.
    PngImage image;
    image.width = width;
    image.height = height;
    image.colorType = colorType;
    const size_t channels = colorType == kPngRgba ? 4 : 3;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            image.pixels += static_cast<char>(x * 4);
            image.pixels += static_cast<char>(y * 4);
            image.pixels += static_cast<char>(0x80);
            if (channels == 4)
                image.pixels += static_cast<char>(x < width / 2 ? 0 : 0xFF);
        }
    }
    WriteFileAtomic(file, EncodePng(image));
}

// The three pages as the tests drive them.
enum class Page { Create, Variation, Edit };

// Names used only in trace messages.
const char* PageName(Page page) {
    switch (page) {
    case Page::Create:
        return "Create Image";
    case Page::Variation:
        return "Create Image Variation";
    case Page::Edit:
        return "Edit Image";
    }
    return "";
}

class ImagePagesTest : public test::WindowFixture {
protected:
    ImagePagesTest() {
        ::setenv("no_proxy", "*", 1); // a proxy from the environment must not see loopback traffic
        // rgb-square has no alpha, the two wide files are not square, and photo.png holds JPEG
        // bytes under a .png name. Each is written to fail one particular input check.
        WritePng(m_files / "rgba-square.png", 64, 64, kPngRgba);
        WritePng(m_files / "rgb-square.png", 64, 64, kPngRgb);
        WritePng(m_files / "rgb-wide.png", 60, 40, kPngRgb);
        WritePng(m_files / "rgba-wide.png", 60, 40, kPngRgba);
        WriteFileAtomic(m_files / "photo.png", EncodePicture(Filled(64, 64, Qt::green), "JPEG"));
    }

    // The window with a configuration holding a key, the OpenAI origin at the fake server and its
    // certificate trusted.
    TAppForm& Start(std::vector<std::string> settings = {}) {
        TModelConfig config = test::Config("Fake");
        config.APIKey = kKey;
        settings.push_back("LastModel=Fake");
        return StartWith({config}, settings);
    }

    TAppForm& StartWith(const std::vector<TModelConfig>& configs, const std::vector<std::string>& settings) {
        // The OpenAI origin and the fake server's CA are set before the window is created.
        m_hosts.openAiOrigin = m_server.Origin();
        WriteModels(configs);
        WriteSettings(settings);
        AppEnvironment environment = Environment();
        environment.caFile = PathToUtf8(m_server.CaFile());
        m_window = std::make_unique<TAppForm>(std::move(environment));
        m_window->show();
        // EXPECT rather than ASSERT, because the function returns a reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        return *m_window;
    }

    std::string FileArg(const char* name) const { return PathToUtf8(m_files / name); }

    // Fills the page's input with something acceptable and presses its SEND.
    void Send(Page page, const std::string& file = {}) {
        // Create Image sends whatever prompt Memo3 holds. The other pages get a path, defaulting
        // to rgba-square.png, which passes every check. Because an empty `file` means that
        // default, an empty field needs SendEmpty.
        TAppForm& form = Window();
        switch (page) {
        case Page::Create:
            form.Button5Click();
            break;
        case Page::Variation:
            Find<QLineEdit>("Edit3")->setText(
                QString::fromStdString(file.empty() ? FileArg("rgba-square.png") : file));
            form.Button7Click();
            break;
        case Page::Edit:
            Find<QLineEdit>("Edit4")->setText(
                QString::fromStdString(file.empty() ? FileArg("rgba-square.png") : file));
            form.Button10Click();
            break;
        }
    }

    // Presses the page's SEND with its main input empty.
    void SendEmpty(Page page) {
        TAppForm& form = Window();
        switch (page) {
        case Page::Create:
            Find<QPlainTextEdit>("Memo3")->clear();
            form.Button5Click();
            break;
        case Page::Variation:
            Find<QLineEdit>("Edit3")->clear();
            form.Button7Click();
            break;
        case Page::Edit:
            Find<QLineEdit>("Edit4")->clear();
            form.Button10Click();
            break;
        }
    }

    PictureView* View(Page page) {
        switch (page) {
        case Page::Create:
            return Find<PictureView>("Image1");
        case Page::Variation:
            return Find<PictureView>("Image2");
        case Page::Edit:
            return Find<PictureView>("Image3");
        }
        return nullptr;
    }

    QPushButton* SaveButton(Page page) {
        switch (page) {
        case Page::Create:
            return Find<QPushButton>("Button6");
        case Page::Variation:
            return Find<QPushButton>("Button9");
        case Page::Edit:
            return Find<QPushButton>("Button12");
        }
        return nullptr;
    }

    // The answer of a picture endpoint pointing at a download on the fake server, then the picture.
    void ScriptPictureByUrl(const std::string& picture) {
        // The generations answer's url points back at the fake server. The window's download is
        // then the second request and is answered with `picture`; the two replies are queued in
        // that order.
        m_server.Push(JsonReply(200, "{\"created\": 1713833628, \"data\": [{\"url\": \"" + m_server.Origin() +
                                         "/files/img-abc.png?sig=x\"}]}"));
        m_server.Push(PictureReply(picture));
    }

    std::vector<DialogCall> Messages() const { return m_dialogs.CallsOf(DialogKind::Message); }
    // Text of one status bar panel: 0 busy note, 1 model, 2 size or saved path, 3 elapsed time, as
    // the tests read them.
    QString Panel(int index) const { return StatusPanel(*m_window, index)->text(); }

    // TLS mode, which is why Start trusts the server's CA file.
    FakeServer m_server{FakeServer::Mode::Tls};
    test::TempDir m_files;
    test::TempDir m_pictures;
};

TEST(FitPictureRect, ScalesDownKeepingTheAspectRatioAndNeverBlowsUp) {
    struct Case {
        const char* name;
        QSize picture;
        QRect area;
        QRect expected;
    };
    // Pictures are scaled down and never up, then centred, with sizes rounded down. Example:
    // 120x50 into 100x100 scales by 100/120 to 100x41 (41.67 down), at y = (100-41)/2 = 29.
    // 400x200 into 200x200 becomes 200x100 at y=50. An empty picture gives an empty rect.
    const Case cases[] = {
        {"wide picture in a square", {400, 200}, {0, 0, 200, 200}, {0, 50, 200, 100}},
        {"tall picture in a wide area", {300, 600}, {0, 0, 400, 300}, {125, 0, 150, 300}},
        {"small picture keeps its size, centred", {50, 20}, {0, 0, 200, 100}, {75, 40, 50, 20}},
        {"exact fit", {200, 100}, {10, 10, 200, 100}, {10, 10, 200, 100}},
        {"one side too large", {120, 50}, {0, 0, 100, 100}, {0, 29, 100, 41}},
        {"no picture", {0, 0}, {0, 0, 100, 100}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FitPictureRect(c.picture, c.area), c.expected);
    }
}

TEST_F(ImagePagesTest, CreateImageSendsTheChosenModelSizeAndBackground) {
    struct Case {
        int modelIndex;
        const char* item;
        std::vector<QString> sizes;
        int sizeIndex;
        const char* background;
        QString prompt;
        std::string body;
    };
    // Changing the model refills ComboBox2 and resets it to index 0. The background is in the body
    // only in the first case; the other two models leave it out even when one is chosen. The third
    // case shows the prompt escaped for JSON, with its line break sent as \r\n, and the listed
    // name and the sent model name differing.
    const std::vector<Case> cases = {
        {0,
         "gpt-image-2",
         {"3840x2160", "2160x3840", "2048x2048", "2048x1152", "1536x1024", "1024x1536", "1024x1024"},
         1,
         "transparent",
         "A teddy bear on a skateboard in Paris",
         R"({"prompt": "A teddy bear on a skateboard in Paris", "model": "gpt-image-2", "n": 1, "size": "2160x3840", "background": "transparent"})"},
        {2,
         "gpt-image-1-mini",
         {"1536x1024", "1024x1536", "1024x1024"},
         0,
         "transparent",
         "cat",
         R"({"prompt": "cat", "model": "gpt-image-1-mini", "n": 1, "size": "1536x1024"})"},
        {3,
         "DALL\xC2\xB7"
         "E 3",
         {"1792x1024", "1024x1792", "1024x1024"},
         0,
         "opaque",
         "Say \"hi\" \\o/\n\tnext",
         R"({"prompt": "Say \"hi\" \\o/\r\n\tnext", "model": "dall-e-3", "n": 1, "size": "1792x1024"})"},
    };
    TAppForm& form = Start();
    // The prompt field starts with this sample text.
    EXPECT_EQ(Find<QPlainTextEdit>("Memo3")->toPlainText(), "A teddy bear on a skateboard in Paris");
    const std::string picture = EncodePicture(Filled(40, 20, Qt::red));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        m_dialogs.ClearCalls();
        // The count before each case, so each case checks only its own two requests.
        const size_t before = m_server.RequestCount();
        Find<QComboBox>("ComboBoxImageModel")->setCurrentIndex(c.modelIndex);
        std::vector<QString> sizes;
        for (int i = 0; i < Find<QComboBox>("ComboBox2")->count(); ++i)
            sizes.push_back(Find<QComboBox>("ComboBox2")->itemText(i));
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(Find<QComboBox>("ComboBox2")->currentIndex(), 0);
        Find<QComboBox>("ComboBox2")->setCurrentIndex(c.sizeIndex);
        Find<QComboBox>("ComboBox10")->setCurrentText(c.background);
        Find<QPlainTextEdit>("Memo3")->setPlainText(c.prompt);
        ScriptPictureByUrl(picture);

        // What the status bar shows while the request runs.
        QStringList busyPanels;
        bool busyPointer = false;
        // A zero-delay single-shot timer fires on the first pass of the event loop, which runs
        // while Send waits for the reply. It samples the four panels and the override cursor
        // mid-request.
        QTimer probe;
        probe.setSingleShot(true);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            for (int panel = 0; panel < 4; ++panel)
                busyPanels << StatusPanel(form, panel)->text();
            busyPointer = QApplication::overrideCursor() != nullptr;
        });
        probe.start(0);
        Send(Page::Create);

        const std::vector<test::RecordedRequest> requests = m_server.Requests();
        ASSERT_EQ(requests.size(), before + 2);
        const test::RecordedRequest& post = requests[before];
        EXPECT_EQ(post.method, "POST");
        EXPECT_EQ(post.target, "/v1/images/generations");
        EXPECT_EQ(post.body, c.body);
        EXPECT_EQ(post.Header("Authorization"), "Bearer sk-test");
        EXPECT_EQ(post.Header("Content-Type"), "application/json");
        // The download carries no key.
        const test::RecordedRequest& download = requests[before + 1];
        EXPECT_EQ(download.method, "GET");
        EXPECT_EQ(download.target, "/files/img-abc.png?sig=x");
        EXPECT_EQ(download.Header("Authorization"), "");

        ASSERT_EQ(busyPanels.size(), 4);
        EXPECT_EQ(busyPanels[0], "Please wait...");
        EXPECT_EQ(busyPanels[1], c.item);
        EXPECT_EQ(busyPanels[2], c.sizes[static_cast<size_t>(c.sizeIndex)]);
        EXPECT_TRUE(busyPointer);
        // Once the request ends, the busy pointer is gone again.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(Messages().empty());
    }
}

TEST_F(ImagePagesTest, VariationSendsAnRgbCopyOfThePicture) {
    Start();
    // Size index 1 on this page is sent as 512x512.
    Find<QComboBox>("ComboBox3")->setCurrentIndex(1);
    ScriptPictureByUrl(EncodePicture(Filled(32, 32, Qt::blue)));
    Send(Page::Variation, FileArg("rgba-square.png"));

    ASSERT_EQ(m_server.RequestCount(), 2u);
    const test::RecordedRequest post = m_server.Requests()[0];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.target, "/v1/images/variations");
    EXPECT_EQ(post.Header("Authorization"), "Bearer sk-test");
    // Exactly three parts, in this order: n, size, then the image under the name of the converted
    // copy.
    const std::vector<ReceivedPart> parts = test::ParseMultipart(post);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], (ReceivedPart{"form-data; name=\"n\"", "", "1"}));
    EXPECT_EQ(parts[1], (ReceivedPart{"form-data; name=\"size\"", "", "512x512"}));
    EXPECT_EQ(parts[2].disposition, "form-data; name=\"image\"; filename=\"temp-rgb.png\"");
    EXPECT_EQ(parts[2].contentType, "image/png");
    // The picture went out as the opaque copy left in the data folder.
    EXPECT_EQ(parts[2].bytes, ReadFileBytes(DataFolder() / "temp-rgb.png"));
    // The copy is opaque RGB at the source's 64x64, though the input had an alpha channel.
    const PngInfo sent = LoadPngInfo(DataFolder() / "temp-rgb.png");
    EXPECT_EQ(sent.colorType, kPngRgb);
    EXPECT_EQ(sent.width, 64u);
    EXPECT_EQ(sent.height, 64u);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ImagePagesTest, EditSendsTheUsersFileAndThePromptUnchanged) {
    struct Case {
        const char* name;
        QString prompt;
        std::string sent;
    };
    const Case cases[] = {
        {"prompt with quotes and a line break", "Make it \"blue\"\nplease", "Make it \"blue\"\r\nplease"},
        {"empty prompt still sent", "", ""},
    };
    Start();
    // Size index 2 on this page is sent as 256x256.
    Find<QComboBox>("ComboBox4")->setCurrentIndex(2);
    const std::string original = ReadFileBytes(m_files / "rgba-square.png");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = m_server.RequestCount();
        Find<QPlainTextEdit>("Memo4")->setPlainText(c.prompt);
        ScriptPictureByUrl(EncodePicture(Filled(32, 32, Qt::blue)));
        Send(Page::Edit, FileArg("rgba-square.png"));

        ASSERT_EQ(m_server.RequestCount(), before + 2);
        const test::RecordedRequest post = m_server.Requests()[before];
        EXPECT_EQ(post.target, "/v1/images/edits");
        EXPECT_EQ(post.Header("Authorization"), "Bearer sk-test");
        const std::vector<ReceivedPart> parts = test::ParseMultipart(post);
        // Four parts: n, size, prompt and the untouched source file with its own name and alpha.
        // The prompt part is present even when empty, and its line break goes out as \r\n.
        ASSERT_EQ(parts.size(), 4u);
        EXPECT_EQ(parts[0], (ReceivedPart{"form-data; name=\"n\"", "", "1"}));
        EXPECT_EQ(parts[1], (ReceivedPart{"form-data; name=\"size\"", "", "256x256"}));
        EXPECT_EQ(parts[2], (ReceivedPart{"form-data; name=\"prompt\"", "", c.sent}));
        EXPECT_EQ(parts[3], (ReceivedPart{"form-data; name=\"image\"; filename=\"rgba-square.png\"",
                                          "image/png", original}));
        EXPECT_TRUE(Messages().empty());
    }
}

TEST_F(ImagePagesTest, ReceivedPictureIsShownOfferedAndCopiedUnderAFreeName) {
    for (Page page : {Page::Create, Page::Variation, Page::Edit}) {
        SCOPED_TRACE(PageName(page));
        // Each page in a fresh picture folder holding image.png and image (2).png already.
        test::TempDir pictures;
        WriteFileAtomic(pictures / "image.png", "one");
        WriteFileAtomic(pictures / "image (2).png", "two");
        m_window.reset();
        Start({"ImageDirectory=" + PathToUtf8(pictures.Path())});
        m_dialogs.ClearCalls();
        const int beeps = m_dialogs.Beeps();
        // The page's Save button stays hidden until a picture is shown.
        EXPECT_TRUE(SaveButton(page)->isHidden());

        const std::string picture = EncodePicture(Filled(48, 24, QColor(10, 200, 30)));
        ScriptPictureByUrl(picture);
        Send(page);

        EXPECT_TRUE(Messages().empty());
        // Exactly one beep marks a received picture.
        EXPECT_EQ(m_dialogs.Beeps(), beeps + 1);
        ASSERT_TRUE(View(page)->HasPicture());
        EXPECT_EQ(View(page)->Picture().size(), QSize(48, 24));
        EXPECT_EQ(View(page)->Picture().pixelColor(5, 5), QColor(10, 200, 30));
        EXPECT_FALSE(SaveButton(page)->isHidden());
        // The received bytes are kept unchanged as temp.png in the data folder.
        EXPECT_EQ(ReadFileBytes(DataFolder() / "temp.png"), picture);
        EXPECT_EQ(test::ModeOf(DataFolder() / "temp.png"), 0600u); // it shows what the user asked for

        const fs::path copy = pictures / "image (3).png";
        ASSERT_TRUE(FileExists(copy));
        EXPECT_EQ(ReadFileBytes(copy), picture);
        // The existing files keep their contents.
        EXPECT_EQ(ReadFileBytes(pictures / "image.png"), "one");
        EXPECT_EQ(Panel(0), "");
        EXPECT_EQ(Panel(2), "Saved: " + QString::fromStdString(PathToUtf8(copy)));
        EXPECT_TRUE(Panel(3).startsWith("Elapsed Time: ")) << Panel(3).toStdString();
        EXPECT_TRUE(Panel(3).endsWith(" sec"));
    }
}

TEST_F(ImagePagesTest, CreateImageTakesBase64AndWithoutAFolderEmptiesTheSizePanel) {
    Start();
    Find<QComboBox>("ComboBoxImageModel")->setCurrentIndex(1);
    const std::string picture = EncodePicture(Filled(20, 30, Qt::yellow));
    // The url is only spaces, so the picture comes from b64_json and no download follows: one
    // request in all.
    m_server.Push(JsonReply(200, "{\"data\": [{\"url\": \"   \", \"b64_json\": \"" +
                                     QByteArray::fromStdString(picture).toBase64().toStdString() + "\"}]}"));
    Send(Page::Create);

    EXPECT_EQ(m_server.RequestCount(), 1u);
    EXPECT_TRUE(Messages().empty());
    ASSERT_TRUE(Find<PictureView>("Image1")->HasPicture());
    EXPECT_EQ(Find<PictureView>("Image1")->Picture().size(), QSize(20, 30));
    // With no image folder set, panel 2 stays empty after the request.
    EXPECT_EQ(Panel(0), "");
    EXPECT_EQ(Panel(1), "gpt-image-1");
    EXPECT_EQ(Panel(2), "");
    EXPECT_TRUE(Panel(3).startsWith("Elapsed Time: "));
}

TEST_F(ImagePagesTest, EveryPageTakesAPictureSentAsBase64) {
    Start();
    for (Page page : {Page::Create, Page::Variation, Page::Edit}) {
        SCOPED_TRACE(PageName(page));
        m_dialogs.ClearCalls();
        const std::string picture = EncodePicture(Filled(16, 16, Qt::blue));
        // No url at all, only base64: each page takes it without a download.
        m_server.Push(JsonReply(200, "{\"created\": 1713833628, \"data\": [{\"b64_json\": \"" +
                                         QByteArray::fromStdString(picture).toBase64().toStdString() +
                                         "\"}]}"));
        Send(page);

        EXPECT_TRUE(Messages().empty());
        ASSERT_TRUE(View(page)->HasPicture());
        EXPECT_EQ(View(page)->Picture().pixelColor(3, 3), QColor(Qt::blue));
        EXPECT_FALSE(SaveButton(page)->isHidden());
        EXPECT_EQ(ReadFileBytes(DataFolder() / "temp.png"), picture);
    }
}

TEST_F(ImagePagesTest, FailedRequestShowsTheBodyAndKeepsThePreviousPicture) {
    const std::string errorBody = "{\n  \"error\": {\n    \"message\": \"Invalid size\",\n    \"type\": "
                                  "\"invalid_request_error\"\n  }\n}";
    for (Page page : {Page::Create, Page::Variation, Page::Edit}) {
        SCOPED_TRACE(PageName(page));
        m_window.reset();
        Start({"ImageDirectory=" + PathToUtf8(m_pictures.Path())});
        ScriptPictureByUrl(EncodePicture(Filled(16, 16, Qt::cyan)));
        Send(page);
        ASSERT_TRUE(View(page)->HasPicture());
        const QImage shown = View(page)->Picture();
        // The picture shown and the number of copies before the failing SEND, both to be compared
        // afterwards.
        const size_t copies = CountFiles(m_pictures.Path());

        m_dialogs.ClearCalls();
        const int beeps = m_dialogs.Beeps();
        m_server.Push(JsonReply(400, errorBody));
        Send(page);

        const std::vector<DialogCall> messages = Messages();
        ASSERT_EQ(messages.size(), 1u);
        // The error body is shown exactly as received, whitespace included.
        EXPECT_EQ(messages[0].text.toStdString(), errorBody);
        EXPECT_EQ(messages[0].title, "ERROR");
        EXPECT_EQ(messages[0].type, MessageType::Error);
        // No beep for a failure.
        EXPECT_EQ(m_dialogs.Beeps(), beeps);
        EXPECT_EQ(View(page)->Picture(), shown);
        EXPECT_FALSE(SaveButton(page)->isHidden());
        // No temp.png remains after the failed SEND, although the successful one had written it.
        EXPECT_FALSE(FileExists(DataFolder() / "temp.png"));
        EXPECT_EQ(CountFiles(m_pictures.Path()), copies);
        // The status bar then shows only the elapsed time.
        EXPECT_EQ(Panel(0), "");
        EXPECT_EQ(Panel(1), "");
        EXPECT_EQ(Panel(2), "");
        EXPECT_TRUE(Panel(3).startsWith("Elapsed Time: "));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_F(ImagePagesTest, ReceivedFileThatIsNoPictureIsReportedAndChangesNothing) {
    for (Page page : {Page::Create, Page::Variation, Page::Edit}) {
        SCOPED_TRACE(PageName(page));
        m_window.reset();
        Start({"ImageDirectory=" + PathToUtf8(m_pictures.Path())});
        ScriptPictureByUrl(EncodePicture(Filled(16, 16, Qt::cyan)));
        Send(page);
        ASSERT_TRUE(View(page)->HasPicture());
        const QImage shown = View(page)->Picture();
        const size_t copies = CountFiles(m_pictures.Path());

        m_dialogs.ClearCalls();
        const int beeps = m_dialogs.Beeps();
        // The download address answers with an error page, which the download writes as it came.
        m_server.Push(
            JsonReply(200, "{\"data\": [{\"url\": \"" + m_server.Origin() + "/files/gone.png\"}]}"));
        // Answered 200 but with HTML, which the download writes as received before the picture
        // check refuses it.
        m_server.Push(PictureReply("<html><body>AccessDenied</body></html>", "text/html"));
        Send(page);

        const std::vector<DialogCall> messages = Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, "The received file is not a picture.");
        EXPECT_EQ(messages[0].title, "ERROR");
        EXPECT_EQ(messages[0].type, MessageType::Error);
        EXPECT_EQ(m_dialogs.Beeps(), beeps);
        EXPECT_EQ(View(page)->Picture(), shown);
        EXPECT_EQ(CountFiles(m_pictures.Path()), copies);
        EXPECT_EQ(Panel(0), "");
        EXPECT_TRUE(Panel(3).startsWith("Elapsed Time: "));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_F(ImagePagesTest, CancelledRequestSaysSoAndKeepsThePreviousPicture) {
    TAppForm& form = Start();
    ScriptPictureByUrl(EncodePicture(Filled(16, 16, Qt::cyan)));
    Send(Page::Create);
    ASSERT_TRUE(Find<PictureView>("Image1")->HasPicture());
    const QImage shown = Find<PictureView>("Image1")->Picture();

    m_dialogs.ClearCalls();
    // The body is never read: the reply waits 5 s before its headers, and Cancel runs after 200
    // ms.
    FakeReply slow = JsonReply(200, "{\"data\": [{\"b64_json\": \"AAAA\"}]}");
    slow.delayBeforeHeaders = std::chrono::milliseconds(5000);
    m_server.Push(slow);
    QTimer escape;
    escape.setSingleShot(true);
    // Cancel goes through the window's RequestRunner.
    QObject::connect(&escape, &QTimer::timeout, [&] { form.Runner()->Cancel(); });
    escape.start(200);
    Send(Page::Create);

    const std::vector<DialogCall> messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Request cancelled.");
    EXPECT_EQ(messages[0].title, "ERROR");
    EXPECT_EQ(Find<PictureView>("Image1")->Picture(), shown);
    // The Save button stays visible, since the earlier picture is still shown.
    EXPECT_FALSE(Find<QPushButton>("Button6")->isHidden());
    EXPECT_EQ(Panel(0), "");
    EXPECT_TRUE(Panel(3).startsWith("Elapsed Time: "));
}

TEST_F(ImagePagesTest, InputChecksRefuseTheSendWithTheirMessage) {
    struct Case {
        Page page;
        const char* input; // Create Image: the prompt; the others: a file in the test's folder, or ""
        QString key;       // the API key field's text
        QString message;
        MessageType type;
    };
    const QString credentials = "Please enter your API credentials.";
    // Credentials are checked first: a key of only whitespace counts as missing. Then come an
    // empty input, a missing file, the size limit, PNG loading, squareness and, for Edit only, the
    // alpha channel.
    const Case cases[] = {
        {Page::Create, "cat", "  ", credentials, MessageType::Information},
        {Page::Variation, "rgba-square.png", "", credentials, MessageType::Information},
        {Page::Edit, "rgba-square.png", "\t", credentials, MessageType::Information},
        {Page::Create, "", kKey, "Please enter any text.", MessageType::Warning},
        {Page::Variation, "", kKey, "Please choose an image file.", MessageType::Warning},
        {Page::Edit, "", kKey, "Please choose an image file.", MessageType::Warning},
        {Page::Variation, "missing.png", kKey, "File not found!", MessageType::Warning},
        {Page::Edit, "missing.png", kKey, "File not found!", MessageType::Warning},
        {Page::Variation, "big.png", kKey, "File must be smaller than 4MB!", MessageType::Warning},
        {Page::Edit, "big.png", kKey, "File must be smaller than 4MB!", MessageType::Warning},
        {Page::Variation, "photo.png", kKey, "PNG load error!", MessageType::Warning},
        {Page::Edit, "photo.png", kKey, "PNG load error!", MessageType::Warning},
        {Page::Variation, "rgb-wide.png", kKey, "Image must be square!", MessageType::Warning},
        {Page::Edit, "rgba-wide.png", kKey, "Image must be square!", MessageType::Warning},
        {Page::Edit, "rgb-square.png", kKey, "Image does not have a transparent channel!",
         MessageType::Warning},
        // Neither square nor transparent: the later test's message wins.
        {Page::Edit, "rgb-wide.png", kKey, "Image does not have a transparent channel!",
         MessageType::Warning},
    };
    // Exactly the limit: the first size refused.
    WriteFileAtomic(m_files / "big.png", std::string(4194304, '\0'));
    TAppForm& form = Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(PageName(c.page)) + ", " + c.input + ": " + c.message.toStdString());
        m_dialogs.ClearCalls();
        // The API Settings panel is closed before each case, so the later check sees whether this
        // case opened it.
        if (Settings1(form)->isChecked())
            form.Settings1Click();
        EditApiKey(form)->setText(c.key);
        if (c.page == Page::Create)
            Find<QPlainTextEdit>("Memo3")->setPlainText(c.input);
        // An empty file name goes through SendEmpty, since Send would replace it with the default
        // picture.
        if (c.page != Page::Create && !*c.input)
            SendEmpty(c.page);
        else
            Send(c.page, c.page == Page::Create ? "" : FileArg(c.input));

        // No refusal reaches the server.
        EXPECT_EQ(m_server.RequestCount(), 0u);
        const std::vector<DialogCall> messages = Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, c.message);
        EXPECT_EQ(messages[0].type, c.type);
        EXPECT_EQ(messages[0].title, c.type == MessageType::Warning ? "WARNING" : "CREDENTIALS");
        // Only the credentials refusal opens the API Settings panel, with the key trimmed in it.
        EXPECT_EQ(PageControl1(form)->isVisible(), c.type == MessageType::Information);
        EXPECT_EQ(Settings1(form)->isChecked(), c.type == MessageType::Information);
        if (c.type == MessageType::Information) {
            // The whitespace-only key is trimmed to empty in the field.
            EXPECT_EQ(EditApiKey(form)->text(), "");
        }
        // No refusal leaves the busy pointer up.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    // The refusals come before anything is converted for sending.
    EXPECT_FALSE(FileExists(DataFolder() / "temp-rgb.png"));
}

TEST_F(ImagePagesTest, AnotherProvidersConfigurationSendsTheOpenAiKeyOrNothing) {
    for (const bool openAiHasKey : {true, false}) {
        SCOPED_TRACE(openAiHasKey ? "an OpenAI configuration has a key" : "none has");
        m_window.reset();
        // Configurations for other providers. An OpenAI one has kKey or an empty key.
        TAppForm& form = StartWith(test::ProviderConfigs(openAiHasKey ? kKey : ""), {});
        for (int row = 0; row < test::kOtherProviderRows; ++row) {
            ListView1(form)->setCurrentRow(row);
            // Each page must send the OpenAI key, never the key of the selected configuration.
            // With no OpenAI key, nothing is sent and the refusal is shown.
            const QString selectedKey = EditApiKey(form)->text();
            for (Page page : {Page::Create, Page::Variation, Page::Edit}) {
                SCOPED_TRACE(ListView1(form)->item(row)->text().toStdString() + ", " + PageName(page));
                m_dialogs.ClearCalls();
                if (Settings1(form)->isChecked())
                    form.Settings1Click();
                const size_t before = m_server.RequestCount();
                if (openAiHasKey)
                    m_server.Push(JsonReply(200, "{\"data\": [{\"b64_json\": \"AAAA\"}]}"));
                Send(page);

                if (openAiHasKey) {
                    ASSERT_EQ(m_server.RequestCount(), before + 1);
                    const test::RecordedRequest post = m_server.LastRequest();
                    EXPECT_EQ(post.Header("Authorization"), "Bearer sk-test");
                    test::ExpectNoOtherProvidersKey(post);
                } else {
                    EXPECT_EQ(m_server.RequestCount(), before);
                    ExpectNoOpenAiKeyRefusal();
                }
                EXPECT_EQ(EditApiKey(form)->text(), selectedKey)
                    << "the selected configuration is left alone";
            }
        }
    }
}

TEST_F(ImagePagesTest, EmptyInputIsFocusedWithItsWarning) {
    struct Case {
        Page page;
        int pageIndex;
        const char* field;
    };
    const Case cases[] = {
        {Page::Create, 3, "Memo3"},
        {Page::Variation, 4, "Edit3"},
        {Page::Edit, 5, "Edit4"},
    };
    TAppForm& form = Start();
    form.Button2Click();
    Find<QPlainTextEdit>("Memo3")->clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(PageName(c.page));
        m_dialogs.ClearCalls();
        // The page is shown first so its input field can take focus.
        PageControl2(form)->setCurrentIndex(c.pageIndex);
        Find<QComboBox>("ComboBox3")->setFocus(); // somewhere else first
        SendEmpty(c.page);
        ASSERT_EQ(Messages().size(), 1u);
        // The empty SEND moves focus from ComboBox3 to the page's input field.
        EXPECT_EQ(form.focusWidget(), Find<QWidget>(c.field));
    }
}

TEST_F(ImagePagesTest, SaveWritesTheShownPictureAsPng) {
    struct Case {
        Page page;
        const char* save;
    };
    const Case cases[] = {
        {Page::Create, "Button6"},
        {Page::Variation, "Button9"},
        {Page::Edit, "Button12"},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(PageName(c.page));
        // The service answers with a BMP: what is saved must be a PNG encoded again, not the file.
        const QImage received = Filled(30, 10, QColor(200, 20, 120));
        // The picture arrives as BMP bytes.
        ScriptPictureByUrl(EncodePicture(received, "BMP"));
        Send(c.page);
        ASSERT_TRUE(View(c.page)->HasPicture());

        m_dialogs.ClearCalls();
        const fs::path target = m_files / (std::string(PageName(c.page)) + " saved.png");
        m_dialogs.QueuePath(QString::fromStdString(PathToUtf8(target)));
        Find<QPushButton>(c.save)->click();

        const std::vector<DialogCall> saves = m_dialogs.CallsOf(DialogKind::SaveFile);
        ASSERT_EQ(saves.size(), 1u);
        // The filter is in "label|pattern" form.
        EXPECT_EQ(saves[0].file.filter, "PNG File (*.png)|*.png");
        EXPECT_EQ(saves[0].file.defaultExtension, "png");
        ASSERT_TRUE(FileExists(target));
        const std::string bytes = ReadFileBytes(target);
        // The saved file starts with the PNG signature and decodes to the received size and
        // colour.
        EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        QImage saved;
        ASSERT_TRUE(saved.loadFromData(QByteArray::fromStdString(bytes), "PNG"));
        EXPECT_EQ(saved.size(), received.size());
        EXPECT_EQ(saved.pixelColor(3, 3), QColor(200, 20, 120));
        EXPECT_TRUE(Messages().empty());

        // Cancelling writes nothing.
        m_dialogs.QueuePath("");
        fs::remove(target);
        Find<QPushButton>(c.save)->click();
        EXPECT_FALSE(FileExists(target));
    }
}

TEST_F(ImagePagesTest, BrowseFillsThePathFieldOnlyWhenConfirmed) {
    struct Case {
        const char* name;
        const char* browse;
        const char* field;
    };
    const Case cases[] = {
        {"variation", "Button8", "Edit3"},
        {"edit", "Button11", "Edit4"},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_dialogs.ClearCalls();
        QLineEdit* field = Find<QLineEdit>(c.field);
        field->setText("before");
        // An empty path leaves the field as it was; a chosen path replaces its text.
        m_dialogs.QueuePath("");
        Find<QPushButton>(c.browse)->click();
        EXPECT_EQ(field->text(), "before");
        m_dialogs.QueuePath("/pictures/cat.png");
        Find<QPushButton>(c.browse)->click();
        EXPECT_EQ(field->text(), "/pictures/cat.png");
        const std::vector<DialogCall> opens = m_dialogs.CallsOf(DialogKind::OpenFile);
        // Both dialogs, cancelled and confirmed, are recorded.
        ASSERT_EQ(opens.size(), 2u);
        EXPECT_EQ(opens[0].file.filter, "Png File (*.png)|*.png");
        EXPECT_EQ(opens[0].file.defaultExtension, "png");
    }
}

TEST_F(ImagePagesTest, SaveImagesPicksAFolderAndUncheckingForgetsIt) {
    TAppForm& form = Start();
    const QString folder = QString::fromStdString(PathToUtf8(m_pictures.Path()));

    // Cancelled: nothing changes.
    m_dialogs.QueuePath("");
    // An empty folder from the picker leaves the item unchecked and the setting empty.
    SaveImages1(form)->trigger();
    EXPECT_FALSE(SaveImages1(form)->isChecked());
    EXPECT_EQ(form.AppSettings().ImageDirectory(), "");

    m_dialogs.QueuePath(folder);
    SaveImages1(form)->trigger();
    EXPECT_TRUE(SaveImages1(form)->isChecked());
    EXPECT_NE(SettingsText().find("ImageDirectory=" + PathToUtf8(m_pictures.Path())), std::string::npos)
        << SettingsText();
    std::vector<DialogCall> pickers = m_dialogs.CallsOf(DialogKind::Folder);
    // Two pickers so far, the cancelled one and this one. The second also opened with no initial
    // folder.
    ASSERT_EQ(pickers.size(), 2u);
    EXPECT_EQ(pickers[1].folder.title, "Select folder:");
    EXPECT_EQ(pickers[1].folder.acceptCaption, "Select");
    EXPECT_EQ(pickers[1].folder.initialFolder, "");

    // "Save Logs" starts where "Save Images" ended.
    m_dialogs.QueuePath("");
    SaveLogs1(form)->trigger();
    pickers = m_dialogs.CallsOf(DialogKind::Folder);
    ASSERT_EQ(pickers.size(), 3u);
    // The Save Logs picker opens at the folder Save Images chose.
    EXPECT_EQ(pickers[2].folder.initialFolder, folder);

    SaveImages1(form)->trigger();
    EXPECT_FALSE(SaveImages1(form)->isChecked());
    // Unchecking opens no picker and clears the folder.
    EXPECT_EQ(m_dialogs.CallsOf(DialogKind::Folder).size(), 3u);
    EXPECT_EQ(form.AppSettings().ImageDirectory(), "");

    // Written at once: a later start reads the empty folder and shows the item unchecked.
    m_window.reset();
    // CreateWindow reads the settings file again, so the empty folder must have been written at
    // once.
    CreateWindow();
    EXPECT_EQ(Window().AppSettings().ImageDirectory(), "");
    EXPECT_FALSE(SaveImages1(Window())->isChecked());
}

TEST_F(ImagePagesTest, StartUpChecksSaveImagesOnlyForAWritableFolder) {
    struct Case {
        const char* name;
        std::string folder;
        bool checked;
    };
    const std::vector<Case> cases = {
        {"writable folder", PathToUtf8(m_pictures.Path()), true},
        {"missing folder", PathToUtf8(m_pictures / "gone"), false},
        {"no folder", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_window.reset();
        Start({"ImageDirectory=" + c.folder});
        // The item is checked only when the folder exists and can be written. The stored path is
        // kept unchanged even when the item is left unchecked.
        EXPECT_EQ(SaveImages1(Window())->isChecked(), c.checked);
        // The key keeps its value either way.
        EXPECT_EQ(Window().AppSettings().ImageDirectory(), c.folder);
    }
}

} // namespace
} // namespace askwell
