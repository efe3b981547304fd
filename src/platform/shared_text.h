#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace askwell {

// A text that several owners read without a copy of their own, copied only when one of them changes it
// while another still holds it. A long chat's conversation runs to tens of megabytes, and is both kept
// for the next request and handed to the history's writer thread. Copies of one SharedText may live on
// different threads: the text itself is never changed while shared.
class SharedText {
public:
    SharedText() = default;
    SharedText(std::string text) : m_text(std::make_shared<std::string>(std::move(text))) {} // NOLINT
    SharedText(const char* text) : SharedText(std::string(text)) {}                          // NOLINT
    SharedText& operator=(std::string text) {
        m_text = std::make_shared<std::string>(std::move(text));
        return *this;
    }
    SharedText& operator=(const char* text) { return *this = std::string(text); }

    const std::string& str() const { return m_text ? *m_text : Empty(); }
    operator const std::string&() const { return str(); } // NOLINT
    bool empty() const { return str().empty(); }
    size_t size() const { return str().size(); }

    // The text to change in place: made this owner's own first while another holds it. Only this owner
    // can make another, so a count of one stays one.
    std::string& Edit() {
        if (!m_text)
            m_text = std::make_shared<std::string>();
        else if (m_text.use_count() > 1)
            m_text = std::make_shared<std::string>(*m_text);
        return *m_text;
    }

    friend bool operator==(const SharedText& a, const SharedText& b) { return a.str() == b.str(); }
    template <typename Text>
    requires std::is_convertible_v<const Text&, std::string_view>
    friend bool operator==(const SharedText& a, const Text& b) { return a.str() == std::string_view(b); }
    friend std::string operator+(const SharedText& a, std::string_view b) { return a.str() + std::string(b); }
    friend std::string operator+(std::string_view a, const SharedText& b) { return std::string(a) + b.str(); }
    friend std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.str(); }

private:
    static const std::string& Empty() {
        static const std::string empty;
        return empty;
    }

    std::shared_ptr<std::string> m_text;
};

} // namespace askwell
