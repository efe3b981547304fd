// The frame of the window: the left bar of group buttons, the API Settings panel and the status bar.
#include "ui/window/main_window.h"

#include "config/model_store.h"
#include "ui/desktop/icons.h"
#include "ui/desktop/palette.h"

#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace askwell {

namespace {

// A status panel clips what does not fit ("Saved: " and a long path): hovering shows it whole.
class WholeTextTip : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip)
            return QObject::eventFilter(watched, event);
        auto* panel = static_cast<QLabel*>(watched);
        const int room = panel->contentsRect().width() - panel->indent();
        if (panel->fontMetrics().horizontalAdvance(panel->text()) > room)
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), panel->text(), panel);
        else
            QToolTip::hideText();
        return true;
    }
};

constexpr int kClientWidth = 784;
constexpr int kClientHeight = 641;
constexpr int kLeftBarWidth = 86;
constexpr int kApiPanelHeight = 217;
constexpr int kModelListWidth = 155;
constexpr int kStatusPanelWidths[4] = {175, 175, 275, 175};

QToolButton* MakeGroupButton(QWidget* parent, const char* name, const QString& caption,
                             std::string_view picture) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setToolTip(caption);
    button->setIcon(AppIcon(picture));
    button->setIconSize(kGroupPictureSize);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setFixedSize(80, 90);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    // Light caption on the dark bar; the picture carries the active/inactive state.
    button->setStyleSheet(QStringLiteral("QToolButton { color: white; padding-top: 5px; border: none; }"
                                         "QToolButton:hover { background: %1; }")
                              .arg(LeftBarHoverColor(QGuiApplication::palette()).name()));
    return button;
}

QSpinBox* MakeWholeNumberField(QWidget* parent, const char* name, int value) {
    auto* field = new QSpinBox(parent);
    field->setObjectName(name);
    field->setRange(kWholeNumberMin, kWholeNumberMax);
    field->setValue(value);
    field->setFixedWidth(100);
    return field;
}

QLabel* MakeLabel(QWidget* parent, const QString& text, QWidget* buddy = nullptr) {
    auto* label = new QLabel(text, parent);
    if (buddy != nullptr) {
        label->setBuddy(buddy);
    }
    return label;
}

} // namespace

void TAppForm::BuildLayout() {
    auto* central = new QWidget(this);
    central->setObjectName("CentralWidget");
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    row->addWidget(BuildLeftBar());

    PanelClient = new QWidget(central);
    PanelClient->setObjectName("PanelClient");
    auto* column = new QVBoxLayout(PanelClient);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    BuildPages();
    column->addWidget(PageControl2, 1);
    row->addWidget(PanelClient, 1);

    setCentralWidget(central);
    BuildStatusBar();
    resize(kClientWidth, kClientHeight);
    setAcceptDrops(true);
}

QWidget* TAppForm::BuildLeftBar() {
    PanelLeft = new QFrame(this);
    PanelLeft->setObjectName("PanelLeft");
    PanelLeft->setFixedWidth(kLeftBarWidth);
    PanelLeft->setAutoFillBackground(true);
    QPalette palette = PanelLeft->palette();
    palette.setColor(QPalette::Window, LeftBarColor(palette));
    PanelLeft->setPalette(palette);

    auto* column = new QVBoxLayout(PanelLeft);
    column->setContentsMargins(3, 3, 3, 3);
    column->setSpacing(2);
    Button1 = MakeGroupButton(PanelLeft, "Button1", "Chat", "chat128");
    Button2 = MakeGroupButton(PanelLeft, "Button2", "Image", "image128 (2)");
    Button13 = MakeGroupButton(PanelLeft, "Button13", "Audio", "audio128 (2)");
    column->addWidget(Button1);
    column->addWidget(Button2);
    column->addWidget(Button13);
    column->addStretch(1);
    return PanelLeft;
}

QWidget* TAppForm::BuildApiSettingsPanel() {
    PageControl1 = new QTabWidget(PanelClient);
    PageControl1->setObjectName("PageControl1");
    PageControl1->setFixedHeight(kApiPanelHeight);
    TabSheet1 = new QWidget(PageControl1);
    TabSheet1->setObjectName("TabSheet1");
    PageControl1->addTab(TabSheet1, AppIcon("ai32"), "API Settings");

    auto* row = new QHBoxLayout(TabSheet1);
    row->setContentsMargins(4, 4, 4, 4);

    // Left part: the configuration list with New and Delete below it.
    auto* left = new QWidget(TabSheet1);
    left->setFixedWidth(kModelListWidth);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(2);
    ListView1 = new QListWidget(left);
    ListView1->setObjectName("ListView1");
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    // Keeps the selection visible, in the active colours, when the list has no focus.
    QPalette listPalette = ListView1->palette();
    listPalette.setColor(QPalette::Inactive, QPalette::Highlight,
                         listPalette.color(QPalette::Active, QPalette::Highlight));
    listPalette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                         listPalette.color(QPalette::Active, QPalette::HighlightedText));
    ListView1->setPalette(listPalette);
    // Grid lines between the rows; a style sheet on items must then draw the selection too.
    ListView1->setStyleSheet("QListWidget::item { border-bottom: 1px solid palette(midlight); }"
                             "QListWidget::item:selected { background: palette(highlight);"
                             " color: palette(highlighted-text); }");
    ButtonNewModel = new QPushButton(AppIcon("add32"), "New", left);
    ButtonNewModel->setObjectName("ButtonNewModel");
    ButtonNewModel->setFixedHeight(26);
    ButtonDeleteModel = new QPushButton(AppIcon("delete32"), "Delete", left);
    ButtonDeleteModel->setObjectName("ButtonDeleteModel");
    ButtonDeleteModel->setFixedHeight(26);
    leftColumn->addWidget(ListView1, 1);
    leftColumn->addWidget(ButtonNewModel);
    leftColumn->addWidget(ButtonDeleteModel);
    row->addWidget(left);

    // Right part: the fields of the selected configuration.
    auto* fields = new QWidget(TabSheet1);
    auto* grid = new QGridLayout(fields);
    grid->setContentsMargins(8, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);

    EditApiUrl = new QLineEdit(fields);
    EditApiUrl->setObjectName("EditApiUrl");
    EditApiUrl->setText(QString::fromStdString(m_environment.hosts.openAiOrigin) + "/v1/chat/completions");
    grid->addWidget(MakeLabel(fields, "API URL:", EditApiUrl), 0, 0);
    grid->addWidget(EditApiUrl, 0, 1, 1, 3);

    // The key is a secret: masked, with a button to look at it.
    EditApiKey = new QLineEdit(fields);
    EditApiKey->setObjectName("EditApiKey");
    EditApiKey->setEchoMode(QLineEdit::Password);
    ButtonShowApiKey = new QToolButton(fields);
    ButtonShowApiKey->setObjectName("ButtonShowApiKey");
    ButtonShowApiKey->setText("Show");
    ButtonShowApiKey->setToolTip("Show the key");
    ButtonShowApiKey->setCheckable(true);
    Button4 = new QPushButton(AppIcon("hint"), "Get API Key", fields);
    Button4->setObjectName("Button4");
    auto* keyRow = new QHBoxLayout;
    keyRow->setSpacing(4);
    keyRow->addWidget(EditApiKey, 1);
    keyRow->addWidget(ButtonShowApiKey);
    grid->addWidget(MakeLabel(fields, "API Key:", EditApiKey), 1, 0);
    grid->addLayout(keyRow, 1, 1, 1, 2);
    grid->addWidget(Button4, 1, 3);

    ComboBox1 = new QComboBox(fields);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setEditable(true);
    ComboBox1->setMaxVisibleItems(30);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->addItems({"gpt-5.5", "gpt-5.4", "gpt-5.4-mini", "gpt-5.4-nano", "gemma4:e2b", "qwen3.5:2b"});
    ComboBox1->setCurrentText("gpt-5.5");
    Button26 = new QToolButton(fields);
    Button26->setObjectName("Button26");
    Button26->setIcon(AppIcon("arrow_refresh"));
    Button26->setToolTip("Refresh");
    Button26->setFixedSize(26, 25);
    Button24 = new QPushButton("List API Models", fields);
    Button24->setObjectName("Button24");
    auto* modelRow = new QHBoxLayout;
    modelRow->setSpacing(4);
    modelRow->addWidget(ComboBox1, 1);
    modelRow->addWidget(Button26);
    grid->addWidget(MakeLabel(fields, "Model:", ComboBox1), 2, 0);
    grid->addLayout(modelRow, 2, 1, 1, 2);
    grid->addWidget(Button24, 2, 3);

    Edit2 = new QLineEdit("0.1", fields);
    Edit2->setObjectName("Edit2");
    Edit2->setToolTip("Randomness value must be between 0 and 1");
    Edit2->setFixedWidth(100);
    grid->addWidget(MakeLabel(fields, "Temperature:", Edit2), 3, 0);
    grid->addWidget(Edit2, 3, 1);

    SpinEdit1 = MakeWholeNumberField(fields, "SpinEdit1", 1000);
    Label4 = new QLabel("750 words", fields);
    Label4->setObjectName("Label4");
    grid->addWidget(MakeLabel(fields, "Max Tokens:", SpinEdit1), 4, 0);
    grid->addWidget(SpinEdit1, 4, 1);
    grid->addWidget(Label4, 4, 2);

    SpinEditConnection = MakeWholeNumberField(fields, "SpinEditConnection", kDefaultConnectionTimeout);
    grid->addWidget(MakeLabel(fields, "Connection Timeout:", SpinEditConnection), 5, 0);
    grid->addWidget(SpinEditConnection, 5, 1);
    grid->addWidget(MakeLabel(fields, "seconds"), 5, 2);

    SpinEditResponse = MakeWholeNumberField(fields, "SpinEditResponse", kDefaultResponseTimeout);
    grid->addWidget(MakeLabel(fields, "Response Timeout:", SpinEditResponse), 6, 0);
    grid->addWidget(SpinEditResponse, 6, 1);
    grid->addWidget(MakeLabel(fields, "seconds"), 6, 2);

    grid->setColumnStretch(1, 0);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(7, 1);
    row->addWidget(fields, 1);

    PageControl1->setVisible(false);
    return PageControl1;
}

void TAppForm::BuildStatusBar() {
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setFixedHeight(19);
    StatusBar1->setSizeGripEnabled(false);
    // The panels sit at fixed places and are clipped by a narrow window instead of widening it.
    auto* strip = new QWidget(StatusBar1);
    strip->setObjectName("StatusPanels");
    strip->setMinimumSize(0, 17);
    strip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* tip = new WholeTextTip(strip);
    int left = 0;
    for (int i = 0; i < 4; ++i) {
        auto* panel = new QLabel(strip);
        panel->setObjectName(QString("StatusPanel%1").arg(i + 1));
        panel->setGeometry(left, 0, kStatusPanelWidths[i], 17);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setIndent(2);
        panel->installEventFilter(tip);
        left += kStatusPanelWidths[i];
        StatusPanels[i] = panel;
    }
    StatusBar1->addWidget(strip, 1);
    setStatusBar(StatusBar1);
}

} // namespace askwell
