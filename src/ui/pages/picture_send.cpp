// The picture pages' SEND, one path for the three pages, and the copy of every received picture
// into the "Save Images" folder.
#include "ui/pages/picture_page.h"

#include "config/settings.h"
#include "platform/file_util.h"
#include "requests/chat_request.h"
#include "requests/image_request.h"
#include "ui/dialogs/dialogs.h"
#include "ui/page_host.h"
#include "ui/pages/send_support.h"
#include "ui/qt_text.h"
#include "ui/runtime/request_runner.h"
#include "ui/views/picture_decode.h"
#include "ui/views/picture_view.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <atomic>
#include <exception>
#include <string>
#include <string_view>

namespace askwell {

namespace {

namespace fs = std::filesystem;

constexpr const char* kChooseImageFile = "Please choose an image file.";
constexpr const char* kNotAPicture = "The received file is not a picture.";

// The picture checks of the variation and edit SENDs: the file named in `edit`, or an empty path
// once the user has been told why nothing may be sent.
fs::path CheckedPictureFile(QLineEdit* edit, std::string (*check)(const fs::path&)) {
    if (edit->text().isEmpty()) {
        ShowWarningBox(kChooseImageFile, edit);
        return {};
    }
    const fs::path image = Utf8ToPath(Utf8(edit->text()));
    if (const std::string refusal = check(image); !refusal.empty()) {
        ShowWarningBox(FromUtf8(refusal));
        return {};
    }
    return image;
}

QImage LoadPicture(const fs::path& path) {
    QFile file(FromUtf8(PathToUtf8(path)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ReadPicture(&file);
}

// What a picture request brought: the request's outcome and, when a file arrived, its picture
// (null when the file is no picture).
struct PictureAnswer {
    MediaResult result;
    QImage picture;
};

} // namespace

void PicturePage::Send() {
    const std::string apiKey = StartMediaSend(m_host);
    if (apiKey.empty())
        return;
    const Request request = PrepareRequest();
    if (!request)
        return;
    BusyPointer busy;
    ShowBusy();
    RunRequest(request, MediaContextOf(m_host, apiKey));
}

PicturePage::Request PicturePage::PrepareRequest() {
    switch (m_mode) {
    case PictureMode::Create: {
        if (m_prompt->toPlainText().isEmpty()) {
            ShowWarningBox(kEnterText, m_prompt);
            return {};
        }
        const int index = m_models->currentIndex();
        const auto rules = ImageModelRules();
        if (index < 0 || static_cast<size_t>(index) >= rules.size())
            return {};
        return [prompt = JsonEscape(TextWithCrLf(m_prompt)), model = rules[static_cast<size_t>(index)].model,
                size = Utf8(m_sizes->currentText()),
                background = Utf8(m_backgrounds->currentText())](const MediaRequestContext& context) {
            return GenerateImage(context, model, size, prompt, background);
        };
    }
    case PictureMode::Variation: {
        const fs::path image = CheckedPictureFile(m_file, CheckVariationImage);
        if (image.empty())
            return {};
        fs::path rgbImage;
        try {
            rgbImage = PrepareVariationImage(m_host.DataFolder(), image);
        } catch (const std::exception& error) {
            ShowErrorBox(FromUtf8(error.what()));
            return {};
        }
        return [size = Utf8(m_sizes->currentText()), rgbImage](const MediaRequestContext& context) {
            return CreateImageVariation(context, size, rgbImage);
        };
    }
    case PictureMode::Edit: {
        const fs::path image = CheckedPictureFile(m_file, CheckEditImage);
        if (image.empty())
            return {};
        // The user's own file goes out unchanged, and the prompt unescaped: it is a form field.
        return [size = Utf8(m_sizes->currentText()), image, prompt = TextWithCrLf(m_prompt)](
                   const MediaRequestContext& context) { return EditImage(context, size, image, prompt); };
    }
    }
    return {};
}

void PicturePage::ShowBusy() {
    if (m_mode == PictureMode::Create) {
        m_host.SetStatusText(1, m_models->currentText());
        m_host.SetStatusText(2, m_sizes->currentText());
    }
    ShowPleaseWait(m_host);
}

// A failure leaves the page's previous picture and "Save..." as they were.
void PicturePage::RunRequest(const Request& request, const MediaRequestContext& context) {
    QElapsedTimer elapsed;
    elapsed.start();
    auto run = m_host.SharedRunner().Run([&](const std::atomic<bool>& cancel) {
        MediaRequestContext running = context;
        running.cancel = &cancel;
        PictureAnswer answer{request(running), {}};
        // Decoded here: a large picture takes a moment the window should not freeze for.
        // The file the request wrote, not any temp.png: one that could not be removed before the
        // request is the previous picture.
        if (!answer.result.file.empty() && FileExists(answer.result.file))
            answer.picture = LoadPicture(answer.result.file);
        return answer;
    });
    if (!run.started || run.closeRequested)
        return;
    const PictureAnswer& answer = *run.value;
    if (answer.result.showError)
        ShowRequestFailure(m_host, answer.result, run.cancelled);
    if (!answer.result.file.empty()) {
        if (answer.picture.isNull()) {
            m_host.ResetStatusBar();
            ShowErrorBox(kNotAPicture);
        } else {
            PlayDefaultSound();
            m_picture->SetPicture(answer.picture);
            m_save->setVisible(true);
            SaveImage(m_host, answer.result.file);
        }
    }
    ShowSendFinished(m_host, elapsed);
}

void SaveImage(PageHost& host, const fs::path& tempimage) {
    host.SetStatusText(2, {});
    const std::string folder = host.AppSettings().ImageDirectory();
    if (folder.empty())
        return;
    const fs::path target = CopyToImageFolder(tempimage, Utf8ToPath(folder));
    if (!target.empty())
        host.SetStatusText(2, "Saved: " + FromUtf8(PathToUtf8(target)));
}

} // namespace askwell
