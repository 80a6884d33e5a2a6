// The parse itself: gumbo builds the tree, and HtmlTreeReader turns the few
// parts of it that a document exposes into plain Qt data.
#include "web/html/parser.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QStringList>

#include <gumbo.h>

#include "web/html/encoding.h"
#include "web/html/microsyntax.h"

namespace web {

namespace {

// Counts the attributes of every tag the tokenizer could see, before gumbo
// runs. Which "<" opens a tag depends on the tree builder (what looks like raw
// text is markup in foreign content, or after a start tag it ignores), so the
// tag states are followed from every "<" before a letter, inside comments, raw
// text and attribute values too. Two candidates in the same state at the same
// place go on alike, so one per state is kept, with the larger count: the scan
// takes linear time and never counts fewer attributes than a tag the parser
// gets has. Repeated html and body start tags add up, as the parser merges
// them into one element, looking up each attribute among those it has.
class AttributeScan final
{
public:
    enum class Result { withinLimit, overLimit, cancelled };

    AttributeScan(int limit, const std::atomic<bool>* cancel) : m_limit(limit), m_cancel(cancel)
    {
        std::fill(std::begin(m_slot), std::end(m_slot), -1);
    }

    Result scan(QByteArrayView utf8)
    {
        const char* const text = utf8.data();
        const qsizetype size = utf8.size();
        bool lookAtNext = false; // after "<" or "</"
        for (qsizetype i = 0; i < size; ++i) {
            if ((i & 0xFFFF) == 0 && m_cancel && m_cancel->load(std::memory_order_relaxed))
                return Result::cancelled;
            if (m_nextCount == 0 && !lookAtNext) {
                // Outside every candidate, only the next "<" matters.
                const void* open = std::memchr(text + i, '<', static_cast<std::size_t>(size - i));
                if (!open)
                    return Result::withinLimit;
                i = static_cast<const char*>(open) - text;
            }
            std::swap(m_now, m_next);
            m_nowCount = m_nextCount;
            m_nextCount = 0;
            for (int k = 0; k < m_nowCount; ++k)
                m_slot[m_now[k].key] = -1;
            int ending[kinds] = {0, 0, 0};

            const char c = text[i];
            for (int k = 0; k < m_nowCount; ++k) {
                const Candidate candidate = m_now[k];
                if (candidate.key < nameStates)
                    stepName(candidate.key, c);
                else if (const int kind = (candidate.key - nameStates) % kinds;
                         !stepAttributes(static_cast<State>((candidate.key - nameStates) / kinds),
                                         kind, candidate.count, c) &&
                         candidate.count > ending[kind])
                    ending[kind] = candidate.count; // alternatives: only one is real
            }
            if (m_over)
                return Result::overLimit;
            for (int kind = html; kind < kinds; ++kind) {
                m_merged[kind] += ending[kind];
                if (m_merged[kind] > m_limit)
                    return Result::overLimit;
            }

            lookAtNext = false;
            if (isAsciiLetter(c) && i >= 1 && text[i - 1] == '<')
                enter(firstNameState(c), 0);
            else if (isAsciiLetter(c) && i >= 2 && text[i - 1] == '/' && text[i - 2] == '<')
                enter(otherName, 0); // an end tag: nothing merges into it
            else
                lookAtNext = c == '<' || (c == '/' && i >= 1 && text[i - 1] == '<');
        }
        return Result::withinLimit;
    }

private:
    // Keys: first what a tag's name has matched so far (none, "h".."html",
    // "b".."body"), then each attribute state for each kind of tag.
    static constexpr int otherName = 0;
    static constexpr int nameStates = 9;
    enum Kind { other, html, body };
    static constexpr int kinds = body + 1;
    enum State {
        beforeAttributeName,
        attributeName,
        afterAttributeName,
        beforeValue,
        doubleQuoted,
        singleQuoted,
        unquoted,
        afterQuoted,
        selfClosing
    };
    static constexpr int attributeStates = selfClosing + 1;
    static constexpr int keys = nameStates + attributeStates * kinds;

    struct Candidate
    {
        int key;
        int count;
    };

    static bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isSpace(char c)
    {
        // The tokenizer sees a carriage return as a line feed.
        return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    }
    static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

    static int firstNameState(char c)
    {
        switch (lower(c)) {
        case 'h':
            return 1;
        case 'b':
            return 5;
        default:
            return otherName;
        }
    }

    static int nextNameState(int state, char c)
    {
        static constexpr char spelled[] = "?htmlbody";
        if (state == 4 || state == 8 || state == otherName)
            return otherName;
        return lower(c) == spelled[state + 1] ? state + 1 : otherName;
    }

    static int kindOfName(int state)
    {
        switch (state) {
        case 4:
            return html;
        case 8:
            return body;
        default:
            return other;
        }
    }

    void stepName(int state, char c)
    {
        const int kind = kindOfName(state);
        if (isSpace(c))
            enter(beforeAttributeName, kind, 0);
        else if (c == '/')
            enter(selfClosing, kind, 0);
        else if (c != '>')
            enter(nextNameState(state, c), 0);
    }

    // False when the tag ends here.
    bool stepAttributes(State state, int kind, int count, char c)
    {
        switch (state) {
        case beforeAttributeName:
        case afterQuoted:
        case selfClosing:
            // Anything but these starts the next attribute at once.
            if (isSpace(c))
                enter(beforeAttributeName, kind, count);
            else if (c == '/')
                enter(selfClosing, kind, count);
            else if (c == '>')
                return false;
            else
                enter(attributeName, kind, count + 1);
            return true;
        case attributeName:
        case afterAttributeName:
            if (isSpace(c))
                enter(afterAttributeName, kind, count);
            else if (c == '/')
                enter(selfClosing, kind, count);
            else if (c == '=')
                enter(beforeValue, kind, count);
            else if (c == '>')
                return false;
            else
                enter(attributeName, kind, state == attributeName ? count : count + 1);
            return true;
        case beforeValue:
            if (isSpace(c))
                enter(beforeValue, kind, count);
            else if (c == '"')
                enter(doubleQuoted, kind, count);
            else if (c == '\'')
                enter(singleQuoted, kind, count);
            else if (c == '>')
                return false;
            else
                enter(unquoted, kind, count);
            return true;
        case doubleQuoted:
            enter(c == '"' ? afterQuoted : doubleQuoted, kind, count);
            return true;
        case singleQuoted:
            enter(c == '\'' ? afterQuoted : singleQuoted, kind, count);
            return true;
        case unquoted:
            if (isSpace(c))
                enter(beforeAttributeName, kind, count);
            else if (c == '>')
                return false;
            else
                enter(unquoted, kind, count);
            return true;
        }
        return true;
    }

    void enter(State state, int kind, int count)
    {
        enter(nameStates + state * kinds + kind, count);
    }

    void enter(int key, int count)
    {
        if (count > m_limit)
            m_over = true;
        if (const int slot = m_slot[key]; slot >= 0) {
            if (count > m_next[slot].count)
                m_next[slot].count = count;
            return;
        }
        m_slot[key] = m_nextCount;
        m_next[m_nextCount++] = Candidate{key, count};
    }

    const int m_limit;
    const std::atomic<bool>* m_cancel;
    Candidate m_lists[2][keys]{};
    Candidate* m_now = m_lists[0];
    Candidate* m_next = m_lists[1];
    int m_nowCount = 0;
    int m_nextCount = 0;
    int m_slot[keys]; // where a key is in m_next, or -1
    int m_merged[kinds] = {0, 0, 0};
    bool m_over = false;
};

// Owns every allocation gumbo makes during one parse. Giving it all back in
// one sweep replaces gumbo_destroy_output, which recurses as deep as the tree,
// and lets a parse that outgrows its limit or is cancelled be abandoned: the
// allocator jumps out of gumbo and the arena takes everything back.
class GumboArena final
{
    Q_DISABLE_COPY_MOVE(GumboArena)

public:
    GumboArena(std::size_t limit, const std::atomic<bool>* cancel)
        : m_limit(limit), m_cancel(cancel)
    {
        m_head.previous = &m_head;
        m_head.next = &m_head;
    }

    ~GumboArena()
    {
        Block* block = m_head.next;
        while (block != &m_head) {
            Block* next = block->next;
            std::free(block);
            block = next;
        }
    }

    enum class Escape { none, cancelled, overLimit, outOfMemory };

    // nullptr when the parse was abandoned, and escape() says why. The output
    // lives as long as the arena.
    const GumboOutput* parse(QByteArrayView utf8)
    {
        m_options = kGumboDefaultOptions;
        m_options.allocator = &GumboArena::allocate;
        m_options.deallocator = &GumboArena::deallocate;
        m_options.userdata = this;
        m_options.max_errors = 0;
        // Nothing with a destructor lives between here and the jump back.
        if (setjmp(m_escape) != 0)
            return nullptr;
        return gumbo_parse_with_options(&m_options, utf8.data(),
                                        static_cast<std::size_t>(utf8.size()));
    }

    Escape escape() const { return m_escaped; }

private:
    struct alignas(std::max_align_t) Block
    {
        Block* previous;
        Block* next;
        std::size_t size;
    };

    static void* allocate(void* userdata, std::size_t size)
    {
        auto* arena = static_cast<GumboArena*>(userdata);
        const std::size_t total = sizeof(Block) + size;
        if (arena->m_cancel && arena->m_cancel->load(std::memory_order_relaxed))
            arena->escapeWith(Escape::cancelled);
        if (total > arena->m_limit - arena->m_used)
            arena->escapeWith(Escape::overLimit);
        auto* block = static_cast<Block*>(std::malloc(total));
        if (!block)
            arena->escapeWith(Escape::outOfMemory);
        block->size = total;
        block->previous = &arena->m_head;
        block->next = arena->m_head.next;
        arena->m_head.next->previous = block;
        arena->m_head.next = block;
        arena->m_used += total;
        return block + 1;
    }

    static void deallocate(void* userdata, void* pointer)
    {
        if (!pointer)
            return;
        auto* arena = static_cast<GumboArena*>(userdata);
        Block* block = static_cast<Block*>(pointer) - 1;
        block->previous->next = block->next;
        block->next->previous = block->previous;
        arena->m_used -= block->size;
        std::free(block);
    }

    [[noreturn]] void escapeWith(Escape why)
    {
        m_escaped = why;
        std::longjmp(m_escape, 1);
    }

    Block m_head{};
    const std::size_t m_limit;
    std::size_t m_used = 0;
    const std::atomic<bool>* m_cancel;
    GumboOptions m_options{};
    std::jmp_buf m_escape{};
    Escape m_escaped = Escape::none;
};

QString tagNameOf(const GumboElement& element)
{
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromUtf8(gumbo_normalized_tagname(element.tag));
    GumboStringPiece piece = element.original_tag;
    if (piece.length == 0)
        return QString();
    gumbo_tag_from_original_text(&piece);
    return html::asciiLower(QString::fromUtf8(piece.data, static_cast<qsizetype>(piece.length)));
}

const char* attributeOf(const GumboElement& element, const char* name)
{
    const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, name);
    return attribute ? attribute->value : nullptr;
}

bool isHtml(const GumboNode* node, GumboTag tag)
{
    return node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == tag &&
           node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
}

// The elements whose name attribute document.all answers to.
bool isNamedByNameAttribute(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_A:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_MAP:
    case GUMBO_TAG_META:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_TEXTAREA:
        return true;
    default:
        return false;
    }
}

// The encoding declared by the first <meta> the parser met that declares
// one (the first in the page: the tree builder takes tags in the order
// written, wherever it puts them); empty when none does. A template's
// contents count, as the parser meets them too.
QByteArray firstDeclaredEncoding(const GumboNode* document)
{
    const auto attribute = [](const GumboElement& element,
                              const char* name) -> std::optional<QByteArrayView> {
        if (const char* value = attributeOf(element, name))
            return QByteArrayView(value);
        return std::nullopt;
    };
    QByteArray declared;
    std::size_t declaredAt = 0;
    std::vector<const GumboNode*> stack{document};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        const GumboVector* children = nullptr;
        if (node->type == GUMBO_NODE_DOCUMENT) {
            children = &node->v.document.children;
        } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
            const GumboElement& element = node->v.element;
            children = &element.children;
            if (element.tag == GUMBO_TAG_META && element.tag_namespace == GUMBO_NAMESPACE_HTML &&
                (declared.isEmpty() || element.start_pos.offset < declaredAt)) {
                QByteArray encoding = encodingDeclaredByMeta(attribute(element, "charset"),
                                                             attribute(element, "http-equiv"),
                                                             attribute(element, "content"));
                if (!encoding.isEmpty()) {
                    declared = std::move(encoding);
                    declaredAt = element.start_pos.offset;
                }
            }
        }
        // In tree order, which is mostly the page's: later ones are then passed
        // over by their offset alone.
        if (children) {
            for (unsigned int i = children->length; i > 0; --i)
                stack.push_back(static_cast<const GumboNode*>(children->data[i - 1]));
        }
    }
    return declared;
}

} // namespace

// Walks the tree with a stack of its own (no recursion: the tree may be
// tens of thousands of levels deep) and keeps the elements that answer to a
// name, with the text they need for their values.
class HtmlTreeReader final
{
    Q_DISABLE_COPY_MOVE(HtmlTreeReader)

public:
    explicit HtmlTreeReader(const std::atomic<bool>* cancel) : m_cancel(cancel) {}

    std::unique_ptr<HtmlDocument> read(const GumboNode* document)
    {
        m_document = std::make_unique<HtmlDocument>();
        m_stack.push_back(Frame{document});
        std::size_t steps = 0;
        while (!m_stack.empty()) {
            if ((++steps & 0xFFF) == 0 && m_cancel && m_cancel->load(std::memory_order_relaxed))
                return nullptr;
            Frame& frame = m_stack.back();
            const GumboVector* children = childrenOf(frame.node);
            if (children && frame.nextChild < children->length) {
                visit(static_cast<const GumboNode*>(children->data[frame.nextChild++]));
                continue;
            }
            leave(frame);
            m_stack.pop_back();
        }
        for (const std::shared_ptr<HtmlElement>& element : m_elements) {
            element->m_text.buffer = m_text;
            element->m_optionText.buffer = m_optionText;
            element->m_selectedOptionText.buffer = m_optionText;
        }
        return std::move(m_document);
    }

private:
    using Kind = HtmlElement::Kind;

    struct Frame
    {
        explicit Frame(const GumboNode* visited) : node(visited) {}

        const GumboNode* node;
        unsigned int nextChild = 0;
        qsizetype textBegin = 0;
        qsizetype optionTextBegin = 0;
        bool script = false;
        std::shared_ptr<HtmlElement> element;  // when it answers to a name
        HtmlElement* selectOfOption = nullptr; // when a select takes its value from it
    };

    static const GumboVector* childrenOf(const GumboNode* node)
    {
        switch (node->type) {
        case GUMBO_NODE_DOCUMENT:
            return &node->v.document.children;
        case GUMBO_NODE_ELEMENT:
            return &node->v.element.children;
        default:
            // A template's children are its contents, which are not part of
            // the document; text and comments have none.
            return nullptr;
        }
    }

    static Kind kindOf(GumboTag tag)
    {
        switch (tag) {
        case GUMBO_TAG_INPUT:
            return Kind::input;
        case GUMBO_TAG_TEXTAREA:
            return Kind::textarea;
        case GUMBO_TAG_SELECT:
            return Kind::select;
        case GUMBO_TAG_OPTION:
            return Kind::option;
        case GUMBO_TAG_BUTTON:
            return Kind::button;
        case GUMBO_TAG_LI:
            return Kind::listItem;
        case GUMBO_TAG_DATA:
            return Kind::data;
        case GUMBO_TAG_PARAM:
            return Kind::param;
        case GUMBO_TAG_OUTPUT:
            return Kind::output;
        case GUMBO_TAG_METER:
            return Kind::meter;
        case GUMBO_TAG_PROGRESS:
            return Kind::progress;
        default:
            return Kind::none;
        }
    }

    void visit(const GumboNode* node)
    {
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA: {
            const QString text = QString::fromUtf8(node->v.text.text);
            m_text += text;
            if (m_scriptDepth == 0)
                m_optionText += text;
            break;
        }
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            enter(node);
            break;
        default:
            break;
        }
    }

    void enter(const GumboNode* node)
    {
        const GumboElement& element = node->v.element;
        const bool html = element.tag_namespace == GUMBO_NAMESPACE_HTML;
        Frame frame{node};
        frame.textBegin = m_text.size();
        frame.optionTextBegin = m_optionText.size();
        frame.script = element.tag == GUMBO_TAG_SCRIPT;
        if (frame.script)
            ++m_scriptDepth;

        QStringList names;
        if (const char* id = attributeOf(element, "id"); id && *id)
            names.append(QString::fromUtf8(id));
        if (const char* name = attributeOf(element, "name");
            name && *name && html && isNamedByNameAttribute(element.tag)) {
            const QString text = QString::fromUtf8(name);
            if (!names.contains(text))
                names.append(text);
        }
        if (!names.isEmpty() && !alreadyAmbiguous(names)) {
            frame.element = makeElement(node, html);
            for (const QString& name : std::as_const(names))
                addName(name, frame.element);
        }

        if (html && element.tag == GUMBO_TAG_OPTION) {
            const auto chosen = m_selectedOptions.find(node);
            if (chosen != m_selectedOptions.end())
                frame.selectOfOption = chosen->second;
        }
        m_stack.push_back(std::move(frame));
    }

    void leave(const Frame& frame)
    {
        if (frame.element) {
            frame.element->m_text.begin = frame.textBegin;
            frame.element->m_text.end = m_text.size();
            frame.element->m_optionText.begin = frame.optionTextBegin;
            frame.element->m_optionText.end = m_optionText.size();
        }
        if (frame.selectOfOption) {
            frame.selectOfOption->m_selectedOptionText.begin = frame.optionTextBegin;
            frame.selectOfOption->m_selectedOptionText.end = m_optionText.size();
        }
        if (frame.script)
            --m_scriptDepth;
    }

    // Once two elements share every name of a third, the third changes
    // nothing; skipping it keeps pages of cloned elements cheap.
    bool alreadyAmbiguous(const QStringList& names) const
    {
        const auto& named = m_document->m_all.m_named;
        for (const QString& name : names) {
            const auto found = named.constFind(name);
            if (found == named.cend() || *found)
                return false;
        }
        return true;
    }

    void addName(const QString& name, const std::shared_ptr<HtmlElement>& element)
    {
        auto& named = m_document->m_all.m_named;
        const auto found = named.find(name);
        if (found == named.end())
            named.insert(name, element);
        else if (found->get() != element.get())
            found->reset();
    }

    std::shared_ptr<HtmlElement> makeElement(const GumboNode* node, bool html)
    {
        const GumboElement& source = node->v.element;
        auto element = std::make_shared<HtmlElement>();
        element->m_tagName = tagNameOf(source);
        element->m_kind = html ? kindOf(source.tag) : Kind::none;
        element->m_attributes.reserve(source.attributes.length);
        for (unsigned int i = 0; i < source.attributes.length; ++i) {
            const auto* attribute = static_cast<const GumboAttribute*>(source.attributes.data[i]);
            element->m_attributes.emplace_back(QString::fromUtf8(attribute->name),
                                               QString::fromUtf8(attribute->value));
        }
        if (element->m_kind == Kind::select)
            chooseOption(source, *element);
        m_elements.push_back(element);
        return element;
    }

    // The option a select shows once parsing ends: the last one marked
    // selected, or else (for a drop-down) the first that is not disabled. A
    // multiple select's value is its first selected option.
    void chooseOption(const GumboElement& select, HtmlElement& element)
    {
        struct Option
        {
            const GumboNode* node;
            bool disabled;
        };
        std::vector<Option> options;
        for (unsigned int i = 0; i < select.children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(select.children.data[i]);
            if (isHtml(child, GUMBO_TAG_OPTION)) {
                options.push_back({child, attributeOf(child->v.element, "disabled") != nullptr});
            } else if (isHtml(child, GUMBO_TAG_OPTGROUP)) {
                const bool groupDisabled = attributeOf(child->v.element, "disabled") != nullptr;
                const GumboVector& group = child->v.element.children;
                for (unsigned int j = 0; j < group.length; ++j) {
                    const auto* option = static_cast<const GumboNode*>(group.data[j]);
                    if (isHtml(option, GUMBO_TAG_OPTION))
                        options.push_back(
                            {option, groupDisabled ||
                                         attributeOf(option->v.element, "disabled") != nullptr});
                }
            }
        }

        const bool multiple = attributeOf(select, "multiple") != nullptr;
        const char* sizeText = attributeOf(select, "size");
        // A missing or unreadable size shows one row, as a drop-down does.
        const qint64 size =
            sizeText ? html::parseInteger(QString::fromUtf8(sizeText)).value_or(1) : 1;
        const bool dropDown = !multiple && size <= 1;

        const GumboNode* chosen = nullptr;
        for (const Option& option : options) {
            if (attributeOf(option.node->v.element, "selected")) {
                chosen = option.node;
                if (multiple)
                    break;
            }
        }
        if (!chosen && dropDown) {
            for (const Option& option : options) {
                if (!option.disabled) {
                    chosen = option.node;
                    break;
                }
            }
        }
        if (!chosen)
            return;
        element.m_hasSelectedOption = true;
        if (const char* value = attributeOf(chosen->v.element, "value"))
            element.m_selectedOptionValue = QString::fromUtf8(value);
        m_selectedOptions.emplace(chosen, &element);
    }

    const std::atomic<bool>* m_cancel;
    std::unique_ptr<HtmlDocument> m_document;
    std::vector<Frame> m_stack;
    std::vector<std::shared_ptr<HtmlElement>> m_elements;
    std::unordered_map<const GumboNode*, HtmlElement*> m_selectedOptions;
    QString m_text;
    QString m_optionText;
    int m_scriptDepth = 0;
};

ParseResult parseHtmlPage(QByteArrayView page, QByteArrayView contentType,
                          const std::atomic<bool>* cancel, std::size_t memoryLimit)
{
    ParseResult result;
    DecodedHtml decoded = decodeHtml(page, contentType);
    for (;;) {
        switch (AttributeScan(maxAttributesPerTag, cancel).scan(decoded.utf8)) {
        case AttributeScan::Result::withinLimit:
            break;
        case AttributeScan::Result::overLimit:
            result.outcome = ParseOutcome::tooManyAttributes;
            return result;
        case AttributeScan::Result::cancelled:
            return result;
        }
        GumboArena arena(memoryLimit, cancel);
        const GumboOutput* output = arena.parse(decoded.utf8);
        if (!output) {
            switch (arena.escape()) {
            case GumboArena::Escape::outOfMemory:
                throw std::bad_alloc(); // now that the arena can give back what it holds
            case GumboArena::Escape::overLimit:
                result.outcome = ParseOutcome::overMemoryLimit;
                return result;
            case GumboArena::Escape::none:
            case GumboArena::Escape::cancelled:
                result.outcome = ParseOutcome::cancelled;
                return result;
            }
        }
        if (decoded.source == EncodingSource::defaultEncoding) {
            // The arena, and the first tree with it, go before the second parse.
            if (std::optional<DecodedHtml> again =
                    decodeHtmlAgain(page, decoded, firstDeclaredEncoding(output->document))) {
                decoded = std::move(*again);
                continue;
            }
        }
        result.document = HtmlTreeReader(cancel).read(output->document);
        result.outcome = result.document ? ParseOutcome::parsed : ParseOutcome::cancelled;
        result.encoding = std::move(decoded.encoding);
        result.encodingSource = decoded.source;
        return result;
    }
}

std::unique_ptr<HtmlDocument> parseHtml(QByteArrayView page, QByteArrayView contentType,
                                        const std::atomic<bool>* cancel, std::size_t memoryLimit)
{
    return parseHtmlPage(page, contentType, cancel, memoryLimit).document;
}

} // namespace web
