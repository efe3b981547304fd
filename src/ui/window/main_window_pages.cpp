// The Chat and Conversation Log pages of the main page control and the two text views' settings.
#include "ui/window/main_window.h"

#include "ui/desktop/icons.h"
#include "ui/pages/page_controls.h"
#include "ui/qt_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <Qsci/qsciscintilla.h>

#include <algorithm>

namespace askwell {

namespace {

QFont FixedTextFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(kTextBoxFontPixels);
    return font;
}

QWidget* MakePage(QTabWidget* pages, const char* name) {
    auto* page = new QWidget(pages);
    page->setObjectName(name);
    return page;
}

} // namespace

void TAppForm::BuildPages() {
    PageControl2 = new QTabWidget(PanelClient);
    PageControl2->setObjectName("PageControl2");
    PageControl2->addTab(BuildChatPage(), "Chat");
    PageControl2->addTab(BuildLogPage(), "Conversation Log");
    SetUpEditors();
}

void TAppForm::BuildLogView() {
    SynEditLog = new QsciScintilla(TabSheet3);
    SynEditLog->setObjectName("SynEditLog");
    TabSheet3->layout()->addWidget(SynEditLog);
    SetUpEditor(SynEditLog);
    SetUpEditorView(SynEditLog);
    // Line numbers in a gutter at least three digits wide, measured in the view's own font: measured
    // before the font is given in points, the gutter came out too narrow for one digit.
    SynEditLog->setMarginType(0, QsciScintilla::NumberMargin);
    SynEditLog->setMarginLineNumbers(0, true);
    SynEditLog->setMarginsFont(SynEditLog->font());
    SynEditLog->setMarginWidth(0, QString("0000"));
    QObject::connect(SynEditLog, &QsciScintilla::linesChanged, SynEditLog, [this] {
        const int digits = std::max(3, static_cast<int>(QString::number(SynEditLog->lines()).size()));
        SynEditLog->setMarginWidth(0, QString(digits + 1, '0'));
    });
    SynEditLog->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(SynEditLog, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(SynEditLog->mapToGlobal(at)); });
    LoadTodaysLog();
    ConnectLog();
}

QWidget* TAppForm::BuildChatPage() {
    TabSheet2 = MakePage(PageControl2, "TabSheet2");
    auto* page = new QVBoxLayout(TabSheet2);
    page->setContentsMargins(0, 0, 0, 0);

    Splitter1 = new QSplitter(Qt::Vertical, TabSheet2);
    Splitter1->setObjectName("Splitter1");
    Splitter1->setHandleWidth(5);
    Splitter1->setChildrenCollapsible(false);
    page->addWidget(Splitter1);

    // Input area: quick-prompt strip | prompt box over the attachment row | SEND column.
    Panel1 = new QWidget(Splitter1);
    Panel1->setObjectName("Panel1");
    auto* input = new QGridLayout(Panel1);
    input->setContentsMargins(0, 0, 0, 0);
    input->setSpacing(0);

    auto* strip = new QVBoxLayout;
    strip->setSpacing(0);
    Button20 = new QToolButton(Panel1);
    Button20->setObjectName("Button20");
    Button20->setIcon(AppIcon("Item35"));
    Button20->setToolTip("Quick prompts");
    Button20->setFixedSize(25, 25);
    strip->addWidget(Button20);
    strip->addStretch(1);
    input->addLayout(strip, 0, 0, 2, 1);

    Memo1 = MakeTextBox(Panel1, "Memo1");
    input->addWidget(Memo1, 0, 1);

    auto* sendColumn = new QVBoxLayout;
    sendColumn->setContentsMargins(3, 0, 0, 0);
    sendColumn->setSpacing(4);
    Button3 = MakeSendButton(Panel1, "Button3", 49);
    CheckBox1 = new QCheckBox("Set the behavior", Panel1);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setToolTip("Set the behavior of the assistant");
    sendColumn->addWidget(Button3);
    sendColumn->addWidget(CheckBox1);
    sendColumn->addStretch(1);
    input->addWidget(MakeColumnHolder(Panel1, sendColumn, kSendColumnWidth), 0, 2);

    auto* attachment = new QHBoxLayout;
    attachment->setContentsMargins(0, 2, 0, 0);
    attachment->setSpacing(4);
    EditVision = MakeEdit(Panel1, "EditVision");
    Button22 = MakeButton(Panel1, "Button22", "Browse...", 73);
    auto* attachmentLabel = new QLabel("Image/Audio:", Panel1);
    attachmentLabel->setBuddy(EditVision);
    attachment->addWidget(attachmentLabel);
    attachment->addWidget(EditVision, 1);
    attachment->addWidget(Button22);
    auto* attachmentHolder = new QWidget(Panel1);
    attachmentHolder->setFixedHeight(24);
    attachmentHolder->setLayout(attachment);
    input->addWidget(attachmentHolder, 1, 1);
    input->setColumnStretch(1, 1);
    input->setRowStretch(0, 1);

    // Answer area: find/save strip | HTML view | plain-text view (hidden at start).
    Panel16 = new QWidget(Splitter1);
    Panel16->setObjectName("Panel16");
    auto* answer = new QHBoxLayout(Panel16);
    answer->setContentsMargins(0, 0, 0, 0);
    answer->setSpacing(0);
    auto* tools = new QVBoxLayout;
    tools->setSpacing(0);
    tools->addStretch(1);
    Button25 = new QToolButton(Panel16);
    Button25->setObjectName("Button25");
    Button25->setIcon(AppIcon("search"));
    Button25->setToolTip("Find");
    Button25->setFixedSize(25, 25);
    Button21 = new QToolButton(Panel16);
    Button21->setObjectName("Button21");
    Button21->setIcon(AppIcon("save48"));
    Button21->setToolTip("Save");
    Button21->setFixedSize(25, 25);
    tools->addWidget(Button25);
    tools->addWidget(Button21);
    answer->addLayout(tools);

    PanelBrowser = new QWidget(Panel16);
    PanelBrowser->setObjectName("PanelBrowser");
    // Blank like an empty page until the HTML view, made after the first show, covers it.
    PanelBrowser->setAutoFillBackground(true);
    QPalette browserPalette = PanelBrowser->palette();
    browserPalette.setColor(QPalette::Window, browserPalette.color(QPalette::Base));
    PanelBrowser->setPalette(browserPalette);
    auto* browserLayout = new QVBoxLayout(PanelBrowser);
    browserLayout->setContentsMargins(0, 0, 0, 0);
    answer->addWidget(PanelBrowser, 1);

    SynEditChat = new QsciScintilla(Panel16);
    SynEditChat->setObjectName("SynEditChat");
    SynEditChat->setVisible(false);
    answer->addWidget(SynEditChat, 1);

    Splitter1->addWidget(Panel1);
    Splitter1->addWidget(Panel16);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({100, 400});
    return TabSheet2;
}

QWidget* TAppForm::BuildLogPage() {
    TabSheet3 = MakePage(PageControl2, "TabSheet3");
    auto* page = new QVBoxLayout(TabSheet3);
    page->setContentsMargins(0, 0, 0, 0);
    return TabSheet3;
}

void TAppForm::SetUpEditor(QsciScintilla* editor) {
    editor->setFont(FixedTextFont());
    editor->setUtf8(true);
    editor->setEdgeMode(QsciScintilla::EdgeNone);
    editor->setFolding(QsciScintilla::NoFoldStyle);
    editor->setAutoIndent(true);
    editor->setIndentationsUseTabs(true);
    editor->setTabIndents(true);
    editor->setBackspaceUnindents(true);
    // Alt+drag selects a column; the caret stays within the text.
    editor->SendScintilla(QsciScintillaBase::SCI_SETMOUSESELECTIONRECTANGULARSWITCH, 1);
    editor->SendScintilla(QsciScintillaBase::SCI_SETVIRTUALSPACEOPTIONS, 0L);
    editor->SendScintilla(QsciScintillaBase::SCI_SETEOLMODE, QsciScintillaBase::SC_EOL_CRLF);
    editor->setFrameShape(QFrame::NoFrame);
    editor->setMarginWidth(1, 0);
    editor->setMarginWidth(2, 0);
}

void TAppForm::SetUpEditors() {
    SetUpEditor(SynEditChat);
    // Chat text view: no gutter, no wrap, read-only.
    SynEditChat->setMarginWidth(0, 0);
    SynEditChat->setWrapMode(QsciScintilla::WrapNone);
    SynEditChat->setReadOnly(true);
}

} // namespace askwell
