// The picture pages' controls and their commands other than SEND: "Save...", "Browse..." and the
// model's size list.
#include "ui/pages/picture_page.h"

#include "platform/error.h"
#include "requests/image_request.h"
#include "ui/pages/enter_key_filter.h"
#include "ui/pages/page_controls.h"
#include "ui/pages/send_support.h"
#include "ui/qt_text.h"
#include "ui/views/picture_view.h"

#include <QBuffer>
#include <QByteArray>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>

namespace askwell {

namespace {

// Filters in the caption|pattern form taken by FileDialogOptions: the first for "Save...", the
// second for "Browse...".
constexpr const char* kSavePngFilter = "PNG File (*.png)|*.png";
constexpr const char* kOpenPngFilter = "Png File (*.png)|*.png";
// A minimum width for the Create page's three lists; MakeList widens a list past it for longer
// items.
constexpr int kListWidth = 106;
constexpr int kEditSizeListWidth = 92;

// The object names of one page's controls. A field is null where that page lacks the control:
// Create has no file row, and Variation has no prompt.
struct PageNames {
    const char* page;
    const char* prompt;
    const char* file;
    const char* browse;
    const char* send;
    const char* sizes;
    const char* picture;
    const char* save;
};

// Used by both the constructor and BuildFromFile. The final return gives all nulls and is reached
// only by a value outside the three modes.
PageNames NamesOf(PictureMode mode) {
    switch (mode) {
    case PictureMode::Create:
        return {"TabSheet4", "Memo3", nullptr, nullptr, "Button5", "ComboBox2", "Image1", "Button6"};
    case PictureMode::Variation:
        return {"TabSheet5", nullptr, "Edit3", "Button8", "Button7", "ComboBox3", "Image2", "Button9"};
    case PictureMode::Edit:
        return {"TabSheet6", "Memo4", "Edit4", "Button11", "Button10", "ComboBox4", "Image3", "Button12"};
    }
    return {};
}

// The right-hand column of the variation and edit pages: SEND 10 below the top, the size list
// under it.
QWidget* MakeSendColumn(QWidget* parent, QWidget* send, QWidget* sizes) {
    auto* column = new QVBoxLayout;
    column->setContentsMargins(3, 10, 0, 0);
    column->setSpacing(3);
    column->addWidget(send);
    column->addWidget(sizes);
    column->addStretch(1);
    // The holder is fixed at least at kSendColumnWidth, and wider if the size list needs more
    // room.
    return MakeColumnHolder(parent, column, kSendColumnWidth);
}

} // namespace

PicturePage::PicturePage(PictureMode mode, PageHost& host, QWidget* parent)
    : QWidget(parent), m_mode(mode), m_host(host) {
    const PageNames names = NamesOf(mode);
    setObjectName(names.page);
    // Giving `this` makes this layout the page's own. BuildCreate and BuildFromFile reach it
    // through layout(), so it must exist before they run.
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    // The build functions set m_send, m_sizes and, depending on the page, m_prompt, m_models,
    // m_file and m_browse; the connections below rely on them.
    if (mode == PictureMode::Create)
        BuildCreate();
    else
        BuildFromFile();
    m_picture = MakePicture(this, names.picture);
    // Stretch 1 gives the picture all the height left after the fixed top strip (120 or 70 px) and
    // the Save bar.
    page->addWidget(m_picture, 1);
    m_save = MakeSaveButton(this, names.save);
    page->addWidget(m_save);

    connect(m_send, &QPushButton::clicked, this, &PicturePage::Send);
    connect(m_save, &QPushButton::clicked, this, &PicturePage::SavePicture);
    // Only BuildFromFile sets m_browse.
    if (m_browse)
        connect(m_browse, &QPushButton::clicked, this, &PicturePage::BrowsePicture);
    // Only the Create page has m_models. MakeList has already selected the first model before this
    // connection exists, so the sizes are filled once by hand here.
    if (m_models) {
        connect(m_models, &QComboBox::currentIndexChanged, this, &PicturePage::FillSizes);
        FillSizes();
        m_prompt->setPlainText(QString::fromUtf8(kImageDefaultPrompt.data(),
                                                 static_cast<qsizetype>(kImageDefaultPrompt.size())));
    }
}

void PicturePage::BuildCreate() {
    auto* top = new QWidget(this);
    // A fixed 120 px strip: the prompt on the left, the SEND column on the right.
    top->setFixedHeight(120);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    m_prompt = MakeTextBox(top, "Memo3");
    topRow->addWidget(m_prompt, 1);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(3, 0, 0, 0);
    column->setSpacing(3);
    m_send = MakeSendButton(top, "Button5", 0);
    // With no fixed height, an Expanding policy and stretch 1, SEND takes whatever height the
    // three lists leave in the 120 px strip.
    m_send->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    column->addWidget(m_send, 1);
    QStringList models;
    QStringList sizes;
    // Collects every model's sizes into one list, so that MakeList below sizes the list for the
    // longest of all of them.
    for (const ImageModelRule& rule : ImageModelRules()) {
        models << QString::fromUtf8(rule.item.data(), static_cast<qsizetype>(rule.item.size()));
        sizes << ToStringList(rule.sizes);
    }
    m_models = MakeList(top, "ComboBoxImageModel", models, kListWidth);
    // Sized for every model's sizes, then filled from the chosen model's by FillSizes.
    m_sizes = MakeList(top, "ComboBox2", sizes, kListWidth);
    // Clearing the items leaves the fixed width that was measured from every size.
    m_sizes->clear();
    m_backgrounds = MakeList(top, "ComboBox10", ToStringList(kImageBackgrounds), kListWidth);
    // All three lists take the widest width: 106, 130 and 110 become 130 each.
    const int listWidth = std::max({m_models->width(), m_sizes->width(), m_backgrounds->width()});
    for (QComboBox* list : {m_models, m_sizes, m_backgrounds})
        list->setFixedWidth(listWidth);
    column->addWidget(m_models);
    column->addWidget(m_sizes);
    column->addWidget(m_backgrounds);
    topRow->addWidget(MakeColumnHolder(top, column, kSendColumnWidth));
    layout()->addWidget(top);
}

void PicturePage::BuildFromFile() {
    const PageNames names = NamesOf(m_mode);
    const bool edit = m_mode == PictureMode::Edit;
    auto* top = new QWidget(this);
    // A fixed 70 px strip holds the file row and, on the edit page, the prompt.
    top->setFixedHeight(70);
    auto* topRow = new QHBoxLayout(top);
    // The edit page starts 4 px from the top instead of 6 and spaces its left column by 2, which
    // leaves room for its 32 px prompt under the file row.
    topRow->setContentsMargins(6, edit ? 4 : 6, 0, 0);
    m_file = MakeEdit(top, names.file, 252);
    m_browse = MakeButton(top, names.browse, "Browse...");
    auto* left = new QVBoxLayout;
    left->addLayout(FileRow(top, "Image File:", m_file, m_browse));
    if (edit) {
        left->setSpacing(2);
        // A bare QPlainTextEdit rather than MakeTextBox, so it has neither the always-on scroll
        // bar nor the larger font in its 388×32 box.
        m_prompt = new QPlainTextEdit(top);
        m_prompt->setObjectName(names.prompt);
        m_prompt->setFixedSize(388, 32);
        m_prompt->setPlaceholderText(Tr("Describe the change to the picture"));
        left->addWidget(m_prompt);
    }
    left->addStretch(1);
    topRow->addLayout(left, 1);
    m_send = MakeSendButton(top, names.send, 33);
    m_sizes = MakeList(top, names.sizes, ToStringList(kImageEditSizes), kEditSizeListWidth);
    topRow->addWidget(MakeSendColumn(top, m_send, m_sizes));
    layout()->addWidget(top);
}

void PicturePage::FillSizes() {
    // Runs on every model change. An index of -1 or one past the rules leaves the size list empty.
    const int index = m_models->currentIndex();
    const auto rules = ImageModelRules();
    m_sizes->clear();
    if (index < 0 || static_cast<size_t>(index) >= rules.size())
        return;
    for (std::string_view size : rules[static_cast<size_t>(index)].sizes)
        m_sizes->addItem(FromUtf8(size));
    m_sizes->setCurrentIndex(0);
}

void PicturePage::SendOnEnter(EnterKeyFilter& filter) {
    filter.Watch(m_prompt, m_send);
}

// Encoded again from the picture as shown, not copied from temp.png, which the next request of any
// picture page replaces.
void PicturePage::SavePicture() {
    // With nothing shown, "Save..." does nothing, even if the button were somehow visible.
    if (!m_picture->HasPicture())
        return;
    // The lambda runs only after a path has been chosen. If it throws, SaveToChosenFile shows the
    // error and writes nothing.
    SaveToChosenFile(window(), kSavePngFilter, "png", [this] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!m_picture->Picture().save(&buffer, "PNG"))
            throw Error("The picture could not be encoded as PNG.");
        // toStdString() copies by size, so zero bytes in the PNG data are kept.
        return bytes.toStdString();
    });
}

void PicturePage::BrowsePicture() {
    // Connected only when m_browse exists, which is also the only case in which m_file is set.
    BrowseFileInto(m_file, kOpenPngFilter, "png");
}

} // namespace askwell
