#include "translation/translated_texts.h"

#include <algorithm>
#include <array>

namespace askwell {

namespace {

constexpr std::array<std::string_view, 99> kTranslatedTexts{
    // Captions of the input checks before a request, and the refusal to send another provider's key
    // to OpenAI.
    "WARNING", "CREDENTIALS",
    // A chat request that no provider could take: the temperature, a picture's web address.
    "The temperature must be a number, such as 0.7, or empty.",
    "The temperature must be a number from 0 to 2 for this endpoint.",
    "The temperature must be a number from 0 to 1 for this endpoint.",
    "Max Tokens must be at least 16 for the /v1/responses endpoint.",
    "The /api/chat endpoint only accepts image files, not URLs.",
    "This request goes to the OpenAI API, and no OpenAI configuration has a key. Enter your OpenAI key in an "
    "OpenAI configuration under API Settings; keys of other providers are never sent to OpenAI.",
    // Find in the answer, and the "Open URL" window.
    "Find", "Text not found!", "Open URL", "Do you want to open the URL?", "Yes", "No", "Copy",
    // "Reset to Defaults".
    "Confirmation", "Restart Application?",
    // The update popup; the product name and version follow "Click to download".
    "UPDATE AVAILABLE", "Click to download",
    // The feedback window; the product name and a blank precede "feedback" in its title.
    "feedback", "We would really appreciate your feedback.", "What did you like or dislike?",
    "Include my e-mail:", "Send", "I like it!", "I dislike it!", "Thank you!", "Success",
    "Your feedback is received.", "Failure", "Something went wrong. Your feedback could not be delivered.",
    "Please try again later.", "Invalid e-mail address!",
    // The about box; "%s" stands for the product name.
    "About %s", "OK", "Info", "Acknowledgements...", "How to uninstall...", "License...", "License",
    "File not found!",
    // A file of the user's that could not be read at start, what took its place and where it is kept;
    // "%1" and "%2" stand for a file and a reason.
    "not valid JSON", "not valid UTF-8", "The file as it was is kept as \"%1\".",
    "The options in \"%1\" could not be read (%2).", "Every option has its default value.",
    "It could not be kept aside either (%1), so it stays as it is.",
    "Not every model configuration in \"%1\" could be read in full.",
    "What could be read was loaded; missing or invalid values got their defaults.",
    "The model configurations in \"%1\" could not be read (%2).", "The presets take their place.",
    "Today's log \"%1\" could not be read (%2).", "It could not be renamed either (%1).",
    "It was renamed to \"%1\"; the next answer starts a new log.",
    // The Edit Image page's prompt box, while it is empty.
    "Describe the change to the picture",
    // Shown in place of an answer that came without text; "%1" stands for the provider's word for why
    // it ended.
    "The answer stopped at the token limit (Max Tokens) before any text came; a reasoning model may have "
    "spent it all on reasoning. Raise Max Tokens in API Settings and send again.",
    "The answer came without any text; the provider gave the reason \"%1\".",
    "The answer came without any text.",
    // Streamed answers: the Chat menu's option, the mark after an answer the user stopped, and the
    // status panel's times to the first text and to the end ("%1", "%2"), and the first panel while the
    // text arrives.
    "Stream Answers", "[Answer stopped]", "First piece after %1 sec", "Receiving the answer...",
    // A stream that closed before the provider said the answer was complete.
    "The stream ended before the answer was complete; the text that arrived is shown.",
    // Under the part of a huge answer that the rendered page shows (%1, %2: megabytes).
    "The page shows the first %1 MB of this %2 MB answer; the text view (Options > Chat > View as Markdown), "
    "the log and Save hold all of it.",
    // API keys in the desktop's keyring: the Options menu's item, how moving the keys in and out went,
    // a key that could not be read or stored ("%1" stands for the configuration's name), and Reset to
    // Defaults' question about the keyring's entries.
    "Store API Keys in the Keyring",
    "The API keys are now kept in the desktop's keyring; models.json holds none of them.",
    "These backups of models.json held API keys in clear text; the keys are gone from them now:",
    "These backups of models.json still hold API keys in clear text and could not be cleaned:",
    "The API keys stay in models.json: the keyring did not take every key.",
    "The API keys are back in models.json.", "These keyring entries could not be removed:",
    "The API keys stay in the keyring: not every key could be read back.",
    "The API key of \"%1\" could not be read from the keyring.",
    "The API key of \"%1\" could not be stored in the keyring.",
    "Also remove the API keys kept in the desktop's keyring?",
    // The saved conversations: the Chat menu's option and the question when it is turned off, the
    // History page's tab, search box, filters and buttons, and the questions before deleting.
    "Keep History", "Delete the conversations kept so far?", "History", "Search", "All Configurations",
    "Any Time", "Today", "Last 7 Days", "Last 30 Days", "Reopen", "Export...", "Delete", "Delete All",
    "Delete this conversation from the history?", "Delete every conversation in the history?",
    // The first status panel after the model list was filled.
    "Models found: %1",
    // What the History list says when it is empty.
    "No conversations yet: what you send on the Chat page is kept here.",
    "Nothing is kept while Options > Chat > Keep History is off.",
    "Nothing matches. Try other words, or All Configurations and Any Time.",
    // What the keyring said when it could not do what was asked (KeyVaultSentence).
    "The keyring holds no API key for this configuration.",
    "No keyring is running: the API keys are kept in the desktop's keyring, and no Secret "
    "Service answers in this session.",
    "The keyring is locked: unlock it to reach the API keys.", "The keyring refused access to the API keys.",
    "The keyring failed."};

} // namespace

std::span<const std::string_view> TranslatedTexts() {
    return kTranslatedTexts;
}

bool IsTranslatedText(std::string_view english) {
    return std::find(kTranslatedTexts.begin(), kTranslatedTexts.end(), english) != kTranslatedTexts.end();
}

} // namespace askwell
