// The picture pages: Create Image, Create Image Variation and Edit Image, the automatic copy of
// every received picture and the "Save Images" option.
#include "ui/window/main_window.h"

#include "platform/file_util.h"
#include "platform/text_util.h"
#include "requests/chat_request.h"
#include "requests/image_request.h"
#include "ui/dialogs/dialogs.h"
#include "ui/qt_text.h"
#include "ui/runtime/request_runner.h"
#include "ui/views/picture_decode.h"
#include "ui/views/picture_view.h"
#include "ui/pages/send_support.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>

#include <atomic>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace askwell {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChooseImageFile = "Please choose an image file.";
constexpr const char* kNotAPicture = "The received file is not a picture.";
constexpr const char* kSavePngFilter = "PNG File (*.png)|*.png";
constexpr const char* kOpenPngFilter = "Png File (*.png)|*.png";

QString FromUtf8Path(const fs::path& path) {
    return FromUtf8(PathToUtf8(path));
}

fs::path PathFromText(const QString& text) {
    return Utf8ToPath(Utf8(text));
}

// The picture checks of the variation and edit SENDs: the file named in `edit`, or an empty path
// once the user has been told why nothing may be sent.
fs::path CheckedPictureFile(QLineEdit* edit, std::string (*check)(const fs::path&)) {
    if (edit->text().isEmpty()) {
        ShowWarningBox(kChooseImageFile, edit);
        return {};
    }
    const fs::path image = PathFromText(edit->text());
    if (const std::string refusal = check(image); !refusal.empty()) {
        ShowWarningBox(FromUtf8(refusal));
        return {};
    }
    return image;
}

void ShowBusy(TAppForm& form) {
    form.StatusPanels[0]->setText(kPleaseWait);
    form.StatusBar1->repaint();
}

QImage LoadPicture(const fs::path& path) {
    QFile file(FromUtf8Path(path));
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

// The steps of the three SEND flows once the busy state shows: the request through the runner,
// its "ERROR" box, the received picture with its copy, and the elapsed time. A failure leaves the
// page's previous picture and "Save..." as they were.
template <typename Request>
void RunPictureRequest(TAppForm& form, const MediaRequestContext& context, PictureView* view,
                       QPushButton* save, Request request) {
    QElapsedTimer elapsed;
    elapsed.start();
    auto run = form.Runner()->Run([&](const std::atomic<bool>& cancel) {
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
    if (answer.result.showError) {
        form.StatusBarSifirla();
        ShowErrorBox(FromUtf8(ErrorBoxText(answer.result, run.cancelled)));
    }
    if (!answer.result.file.empty()) {
        if (answer.picture.isNull()) {
            form.StatusBarSifirla();
            ShowErrorBox(kNotAPicture);
        } else {
            PlayDefaultSound();
            view->SetPicture(answer.picture);
            save->setVisible(true);
            form.SaveImage(answer.result.file);
        }
    }
    form.StatusPanels[0]->clear();
    form.StatusPanels[3]->setText(ElapsedTimeText(static_cast<double>(elapsed.elapsed()) / 1000.0));
}

// "Save...": the picture as shown, encoded again as PNG (not a copy of temp.png, which the next
// request of any picture page replaces).
void SavePicture(QWidget* parent, const PictureView* view) {
    if (!view->HasPicture())
        return;
    FileDialogOptions options;
    options.filter = kSavePngFilter;
    options.defaultExtension = "png";
    const QString path = CurrentDialogs().SaveFile(parent, options);
    if (path.isEmpty())
        return;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!view->Picture().save(&buffer, "PNG")) {
        ShowErrorBox("The picture could not be encoded as PNG.");
        return;
    }
    try {
        WriteFileAtomic(PathFromText(path),
                        std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    } catch (const std::exception& error) {
        ShowErrorBox(FromUtf8(error.what()));
    }
}

void BrowsePicture(QWidget* parent, QLineEdit* edit) {
    FileDialogOptions options;
    options.filter = kOpenPngFilter;
    options.defaultExtension = "png";
    const QString path = CurrentDialogs().OpenFile(parent, options);
    if (!path.isEmpty())
        edit->setText(path);
}

} // namespace

void TAppForm::ConnectImagePages() {
    connect(ComboBoxImageModel, &QComboBox::currentIndexChanged, this, &TAppForm::ComboBoxImageModelChange);
    connect(Button5, &QPushButton::clicked, this, &TAppForm::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TAppForm::Button6Click);
    connect(Button7, &QPushButton::clicked, this, &TAppForm::Button7Click);
    connect(Button8, &QPushButton::clicked, this, &TAppForm::Button8Click);
    connect(Button9, &QPushButton::clicked, this, &TAppForm::Button9Click);
    connect(Button10, &QPushButton::clicked, this, &TAppForm::Button10Click);
    connect(Button11, &QPushButton::clicked, this, &TAppForm::Button11Click);
    connect(Button12, &QPushButton::clicked, this, &TAppForm::Button12Click);
    // The menu has already flipped the check mark; the command decides it from the state before.
    connect(SaveImages1, &QAction::triggered, this, [this] {
        SaveImages1->setChecked(!SaveImages1->isChecked());
        SaveImages1Click();
    });
}

void TAppForm::ComboBoxImageModelChange() {
    const int index = ComboBoxImageModel->currentIndex();
    const auto rules = ImageModelRules();
    ComboBox2->clear();
    if (index < 0 || static_cast<size_t>(index) >= rules.size())
        return;
    for (std::string_view size : rules[static_cast<size_t>(index)].sizes)
        ComboBox2->addItem(FromUtf8(size));
    ComboBox2->setCurrentIndex(0);
}

void TAppForm::Button5Click() {
    if (m_requestRunner->IsRunning())
        return;
    StatusBarSifirla();
    const std::string apiKey = TakeOpenAiKey(*this);
    if (apiKey.empty())
        return;
    if (Memo3->toPlainText().isEmpty()) {
        Memo3->setFocus();
        ShowWarningBox(kEnterText);
        return;
    }
    const int index = ComboBoxImageModel->currentIndex();
    const auto rules = ImageModelRules();
    if (index < 0 || static_cast<size_t>(index) >= rules.size())
        return;

    BusyPointer busy;
    StatusPanels[0]->setText(kPleaseWait);
    StatusPanels[1]->setText(ComboBoxImageModel->currentText());
    StatusPanels[2]->setText(ComboBox2->currentText());
    StatusBar1->repaint();

    const std::string prompt = JsonEscape(TextWithCrLf(Memo3));
    const std::string_view model = rules[static_cast<size_t>(index)].model;
    const std::string size = Utf8(ComboBox2->currentText());
    const std::string background = Utf8(ComboBox10->currentText());
    RunPictureRequest(*this, MediaContextOf(*this, apiKey), Image1, Button6,
                      [&](const MediaRequestContext& context) {
                          return GenerateImage(context, model, size, prompt, background);
                      });
}

void TAppForm::Button6Click() {
    SavePicture(this, Image1);
}

void TAppForm::SaveImage(const std::filesystem::path& tempimage) {
    StatusPanels[2]->clear();
    const std::string folder = m_settings->ImageDirectory();
    if (folder.empty())
        return;
    const fs::path target = CopyToImageFolder(tempimage, Utf8ToPath(folder));
    if (!target.empty())
        StatusPanels[2]->setText("Saved: " + FromUtf8Path(target));
}

void TAppForm::SaveImages1Click() {
    if (SaveImages1->isChecked()) {
        SaveImages1->setChecked(false);
        m_settings->SetImageDirectory("");
        return;
    }
    const QString folder = PickRememberedFolder();
    if (folder.isEmpty())
        return;
    m_settings->SetImageDirectory(Utf8(folder));
    SaveImages1->setChecked(true);
}

void TAppForm::Button8Click() {
    BrowsePicture(this, Edit3);
}

void TAppForm::Button7Click() {
    if (m_requestRunner->IsRunning())
        return;
    StatusBarSifirla();
    const std::string apiKey = TakeOpenAiKey(*this);
    if (apiKey.empty())
        return;
    const fs::path image = CheckedPictureFile(Edit3, CheckVariationImage);
    if (image.empty())
        return;
    fs::path rgbImage;
    try {
        rgbImage = PrepareVariationImage(m_dataFolder, image);
    } catch (const std::exception& error) {
        ShowErrorBox(FromUtf8(error.what()));
        return;
    }

    BusyPointer busy;
    ShowBusy(*this);
    const std::string size = Utf8(ComboBox3->currentText());
    RunPictureRequest(
        *this, MediaContextOf(*this, apiKey), Image2, Button9,
        [&](const MediaRequestContext& context) { return CreateImageVariation(context, size, rgbImage); });
}

void TAppForm::Button9Click() {
    SavePicture(this, Image2);
}

void TAppForm::Button11Click() {
    BrowsePicture(this, Edit4);
}

void TAppForm::Button10Click() {
    if (m_requestRunner->IsRunning())
        return;
    StatusBarSifirla();
    const std::string apiKey = TakeOpenAiKey(*this);
    if (apiKey.empty())
        return;
    const fs::path image = CheckedPictureFile(Edit4, CheckEditImage);
    if (image.empty())
        return;

    BusyPointer busy;
    ShowBusy(*this);
    const std::string size = Utf8(ComboBox4->currentText());
    // The user's own file goes out unchanged, and the prompt unescaped: it is a form field.
    const std::string prompt = TextWithCrLf(Memo4);
    RunPictureRequest(
        *this, MediaContextOf(*this, apiKey), Image3, Button12,
        [&](const MediaRequestContext& context) { return EditImage(context, size, image, prompt); });
}

void TAppForm::Button12Click() {
    SavePicture(this, Image3);
}

} // namespace askwell
