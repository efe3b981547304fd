#pragma once

// The Markdown answer the benchmarks render, shared so that every figure is about the same text.

#include <cstddef>
#include <string>

namespace askwell::bench {

// A long answer as models write them: headings, paragraphs with emphasis, code and links, lists,
// task lists, code blocks, tables and quotes, repeated with varying numbers up to the size.
inline std::string RealisticAnswer(size_t size) {
    std::string text;
    text.reserve(size + 4096);
    for (int section = 1; text.size() < size; ++section) {
        const std::string n = std::to_string(section);
        text += "## Step " + n + ": configure the *service* and the `client`\n\n";
        text += "To make this work you **must** set the option `timeout_" + n +
                "` before you call the endpoint. See [the reference](https://example.com/docs/" + n +
                "?lang=en&v=2 \"Reference\") and https://www.example.org/faq for details; write to "
                "support@example.com if the answer still looks wrong. Values like 3 < 4 & 5 > 2 are "
                "escaped, ~~old advice~~ is struck through.\n"
                "A second line continues the same paragraph with _underscored emphasis_ and a "
                "hard break at its end.  \nAnd a last line.\n\n";
        text += "1. Install the package\n2. Edit `config.yaml`:\n   - set `port` to 80" + n +
                "\n   - set `host`\n3. Restart\n\n";
        text += "- [x] tested on Linux\n- [ ] tested on Windows\n\n";
        text += "```python\ndef handler_" + n +
                "(request):\n    if request.size > 1024 and request.kind != \"text\":\n"
                "        return Response(status=413)\n    return process(request)  # <done>\n```\n\n";
        text += "| Option | Default | Meaning |\n|:-------|-------:|---------|\n"
                "| `timeout` | 30 | seconds before **giving up** |\n"
                "| `retries` | " +
                n + " | attempts after a failure |\n\n";
        text += "> **Note:** the values above are examples.\n> Adjust them to your load.\n\n---\n\n";
    }
    return text;
}

} // namespace askwell::bench
