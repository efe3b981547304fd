// The Chat page's SEND: the checks, the prompt in the log, the request off the window's thread, the
// answer in view and in the log, the tokens in the status bar.
#include "ui/pages/chat_page.h"

#include "config/settings.h"
#include "history/history_types.h"
#include "platform/file_util.h"
#include "platform/text_util.h"
#include "requests/service_hosts.h"
#include "ui/dialogs/dialogs.h"
#include "ui/page_host.h"
#include "ui/pages/send_support.h"
#include "ui/qt_text.h"
#include "ui/runtime/history_keeper.h"
#include "ui/runtime/request_runner.h"
#include "ui/views/answer_panel.h"
#include "ui/views/streamed_answer.h"
#include "ui/app_environment.h"

#include <QCheckBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <QUrl>

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace askwell {

namespace {

// A provider's model names ask for a key, unless the server is on this machine or the local
// network: local servers run open models of such names ("gpt-oss:20b") without one.
bool NeedsCredentials(const std::string& model, const std::string& apiUrl) {
    if (IsLocalOrPrivateHost(apiUrl))
        return false;
    for (std::string_view prefix : {"gpt", "o1", "o3", "o4"}) {
        if (StartsWith(model, prefix))
            return true;
    }
    return false;
}

// The lines the box shows: a long line wrapped by the box gives one line per wrapped piece.
QStringList DisplayedLines(QPlainTextEdit* box) {
    QStringList lines;
    QTextDocument* document = box->document();
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(document->documentLayout());
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (layout)
            layout->ensureBlockLayout(block);
        const QString text = block.text();
        const QTextLayout* textLayout = block.layout();
        if (!textLayout || textLayout->lineCount() <= 1) {
            lines << text;
            continue;
        }
        for (int i = 0; i < textLayout->lineCount(); ++i) {
            const QTextLine line = textLayout->lineAt(i);
            lines << text.mid(line.textStart(), line.textLength());
        }
    }
    return lines;
}

// An empty count empties its panel, "Please wait..." included.
QString TokenText(const char* label, const std::string& count) {
    return count.empty() ? QString() : label + FromUtf8(count);
}

} // namespace

void ChatPage::Send() {
    // The runner comes with the API Settings panel, which this reads.
    if (m_host.SharedRunner().IsRunning() || !m_host.AwaitApiKeys())
        return;
    m_host.ResetStatusBar();
    const std::string apiKey = m_host.TrimApiKeyField();
    const ApiSettings settings = m_host.CurrentApiSettings();

    if (apiKey.empty() && NeedsCredentials(settings.model, settings.url)) {
        AskForCredentials(m_host);
        return;
    }
    if (m_prompt->toPlainText().isEmpty()) {
        ShowWarningBox(kEnterText, m_prompt);
        return;
    }

    const AppEnvironment& environment = m_host.Environment();
    const QString attachment = m_attachment->text();
    ChatRequestInput input;
    input.apiKey = apiKey;
    input.model = settings.model;
    input.maxTokens = std::to_string(settings.maxTokens);
    input.temperature = settings.temperature;
    ChatRequestContext context;
    context.apiUrl = settings.url;
    context.attachment = Utf8(attachment);
    context.setBehavior = m_setBehavior->isChecked();
    const Settings& options = m_host.AppSettings();
    context.maintainConversation = options.Get(kMaintainConversationFlowOption);
    context.showRawJson = options.Get(kShowRawJsonOption);
    context.stream = options.Get(kStreamAnswersOption);
    context.connectionTimeoutSeconds = settings.connectionTimeoutSeconds;
    context.responseTimeoutSeconds = settings.responseTimeoutSeconds;
    context.hosts = environment.hosts;
    context.caFile = Utf8ToPath(environment.caFile);
    // What no provider would accept is refused before anything is logged or sent.
    if (const ChatInputProblem problem = CheckChatInput(input, context); !problem.Ok()) {
        if (problem.field == ChatInputField::Temperature || problem.field == ChatInputField::MaxTokens) {
            m_host.RevealApiSettings(problem.field == ChatInputField::Temperature
                                         ? ApiSettingsFocus::Temperature
                                         : ApiSettingsFocus::MaxTokens);
            ShowWarningBox(Tr(problem.message));
        } else {
            ShowWarningBox(Tr(problem.message), m_attachment);
        }
        return;
    }

    BusyPointer busy;
    m_host.SetStatusText(0, kPleaseWait);
    m_host.RepaintStatusBar();

    for (const QString& line : DisplayedLines(m_prompt))
        emit LogLine(Utf8("> " + line));
    if (!attachment.isEmpty())
        emit LogLine(Utf8("> " + attachment));

    // What the history keeps of this exchange; no key is part of it.
    HistoryExchange kept;
    kept.timeMs = QDateTime::currentMSecsSinceEpoch();
    kept.configuration = settings.configurationName;
    kept.host = Utf8(QUrl(FromUtf8(settings.url)).host());
    kept.model = settings.model;
    kept.prompt = Utf8(m_prompt->toPlainText());
    if (context.setBehavior)
        kept.behavior = kept.prompt;
    kept.attachment = context.attachment;

    // The box's line breaks travel as CR LF, as the prompt box of a Windows desktop writes them.
    QString prompt = m_prompt->toPlainText();
    prompt.replace("\n", "\r\n");
    QElapsedTimer elapsed;
    elapsed.start();
    input.prompt = JsonEscape(Utf8(prompt));

    ChatResult answer;
    double elapsedSeconds = 0;
    bool pageSetAside = false;
    std::unique_ptr<StreamedAnswer> streamed;
    try {
        // Built here: reading the attachment file may fail, and that box comes from the window's thread.
        ChatExchange exchange(input, context, m_chat);

        pageSetAside = m_answer->SetAsidePage();
        // A streamed answer shows as it arrives, and the reader may scroll it meanwhile.
        if (context.stream) {
            streamed = std::make_unique<StreamedAnswer>(*m_answer);
            m_host.SharedRunner().AllowScrollingIn(m_answer);
        }
        const ChatStreamSink sink = streamed ? streamed->Sink() : ChatStreamSink();
        auto run = m_host.SharedRunner().Run(
            [&](const std::atomic<bool>& cancel) { return exchange.Send(&cancel, sink); });
        if (streamed)
            streamed->Flush();
        if (!run.started || run.closeRequested) {
            if (pageSetAside && !run.closeRequested)
                m_answer->ShowAnswerPage();
            return;
        }
        // The request's time ends with it, not when the user closes a box about it.
        elapsedSeconds = static_cast<double>(elapsed.elapsed()) / 1000.0;
        answer = std::move(exchange).Finish(std::move(*run.value), run.cancelled);
        if (answer.Failed()) {
            // The previous answer stays in view, unless part of this one came: the failure is told in
            // its box and in the log.
            if (pageSetAside && !(streamed && streamed->Started()))
                m_answer->ShowAnswerPage();
            m_host.ResetStatusBar();
            // Our own failure texts have translations; a library's or a provider's stay as they are.
            ShowErrorBox(Tr(answer.failure));
        }
        m_chat = std::move(answer.state);
    } catch (const std::exception& error) {
        // An attachment file that exists but cannot be read: nothing was sent.
        if (pageSetAside)
            m_answer->ShowAnswerPage();
        m_host.ResetStatusBar();
        ShowErrorBox(FromUtf8(error.what()));
        return;
    }
    const TOpenAIResponse& response = answer.response;

    // A failure keeps the previous answer in view, unless part of this one arrived before it.
    const bool streamShown = streamed && streamed->Started();
    const double firstPieceSeconds = streamed ? streamed->FirstPieceSeconds() : -1;
    const bool showsAnswer = !answer.Failed() || !response.FResponse.empty() || streamShown;
    std::string explained;
    if (showsAnswer) {
        // Only an answer without text needs other words; a long one is not copied.
        if (response.FResponse.empty())
            explained = ShownAnswerText(answer);
        if (answer.stopped)
            explained = response.FResponse + "\n\n" + Utf8(Tr(kAnswerStoppedText));
        const std::string_view shown = explained.empty() ? std::string_view(response.FResponse) : explained;
        if (streamShown)
            m_answer->FinishStream(shown, answer.rawJson);
        else
            m_answer->ShowAnswerText(shown, answer.rawJson);
    }
    streamed.reset(); // its copy of the answer is not needed any more
    ConversationAddAnswer(m_chat, answer, m_host.AppSettings().Get(kMaintainConversationFlowOption));

    m_prompt->selectAll();
    m_setBehavior->setChecked(false);
    m_prompt->setFocus();

    if (showsAnswer)
        emit LogText(m_answer->TextBytes());
    if (answer.Failed())
        emit LogText("ERROR: " + Utf8(Tr(answer.failure)));
    emit LogLine({});
    emit ExchangeLogged();
    ShowTokens(answer, elapsedSeconds);
    if (streamShown && firstPieceSeconds >= 0)
        m_host.SetStatusHint(3, FirstPieceText(firstPieceSeconds));

    // The history takes the answer over: nothing here needs it any more, and a long one is not copied.
    if (!showsAnswer)
        kept.answer = answer.failure;
    else if (!explained.empty())
        kept.answer = std::move(explained);
    else
        kept.answer = std::move(answer.response.FResponse);
    kept.promptTokens = response.FPromptTokens;
    kept.completionTokens = response.FCompletionTokens;
    kept.totalTokens = response.FTotalTokens;
    kept.elapsedMs = static_cast<int64_t>(elapsedSeconds * 1000.0 + 0.5);
    kept.failed = answer.Failed();
    kept.stopped = answer.stopped;
    kept.chatSystemMessage = m_chat.SystemMessage;
    kept.chatConversation = m_chat.Conversation;
    KeepInHistory(std::move(kept));
}

void ChatPage::KeepInHistory(HistoryExchange exchange) {
    const HistoryGrouping grouping{m_historyConversation, m_newSessionSinceRecord,
                                   m_host.AppSettings().Get(kMaintainConversationFlowOption)};
    m_host.History().Record(std::move(exchange), grouping);
    m_historyConversation = HistoryKeeper::kLastRecorded;
    m_newSessionSinceRecord = false;
}

void ChatPage::ShowTokens(const ChatResult& answer, double elapsedSeconds) {
    const TOpenAIResponse& response = answer.response;
    // An error status stands where the prompt tokens would: the token panels are empty then.
    const std::string status = AnswerStatusText(answer);
    m_host.SetStatusText(0, status.empty() ? TokenText("Prompt Tokens: ", response.FPromptTokens)
                                           : FromUtf8(status));
    m_host.SetStatusText(1, TokenText("Completion Tokens: ", response.FCompletionTokens));
    m_host.SetStatusText(2, response.FTotalTokens.empty()
                                ? QString()
                                : "Total Tokens: " + FromUtf8(response.FTotalTokens) + " (" +
                                      FromUtf8(m_host.CurrentApiSettings().model) + ")");
    m_host.SetStatusText(3, ElapsedTimeText(elapsedSeconds));
}

} // namespace askwell
