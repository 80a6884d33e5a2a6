#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include "web/page.h"

namespace web {

class HtmlTreeReader;

// One element of a loaded page. It is plain data: the parser's tree is gone by
// the time anyone reads it.
class HtmlElement final : public Element
{
    Q_DISABLE_COPY_MOVE(HtmlElement)

public:
    HtmlElement() = default;

    // Lower case, as the parser normalised it ("input", "textarea").
    QString TagName() const { return m_tagName; }
    std::optional<QString> GetAttribute(const QString& name) const;
    // What a browser's value property gives for this element; nullopt when
    // this kind of element has no value property.
    std::optional<QString> Value() const override;

private:
    friend class HtmlTreeReader;

    enum class Kind {
        none,
        input,
        textarea,
        select,
        option,
        button,
        listItem,
        data,
        param,
        output,
        meter,
        progress
    };

    // A range of one of the document's text buffers, so that nested elements
    // share their text instead of each holding a copy.
    struct Text
    {
        QString buffer;
        qsizetype begin = 0;
        qsizetype end = 0;
        QStringView view() const { return QStringView(buffer).sliced(begin, end - begin); }
    };

    std::optional<QString> attribute(QStringView name) const;
    QString inputValue() const;
    QString selectValue() const;

    QString m_tagName;
    Kind m_kind = Kind::none;
    QList<std::pair<QString, QString>> m_attributes;
    Text m_text;       // every descendant text node
    Text m_optionText; // the same without script contents, as an option reads it
    // A select's value comes from the option that is selected once parsing ends.
    bool m_hasSelectedOption = false;
    std::optional<QString> m_selectedOptionValue;
    Text m_selectedOptionText;
};

class HtmlCollection final : public ElementCollection
{
    Q_DISABLE_COPY_MOVE(HtmlCollection)

public:
    HtmlCollection() = default;

    // As document.all[name]: the one element whose id is exactly name or,
    // for the kinds of element that have a name, whose name is exactly name;
    // nullptr when there is none or there are several.
    const HtmlElement* Item(const QString& name) const override;

private:
    friend class HtmlTreeReader;

    // A null entry means several elements answer to the name.
    QHash<QString, std::shared_ptr<const HtmlElement>> m_named;
};

class HtmlDocument final : public Document
{
    Q_DISABLE_COPY_MOVE(HtmlDocument)

public:
    HtmlDocument() = default;

    const HtmlCollection& All() const override { return m_all; }

private:
    friend class HtmlTreeReader;

    HtmlCollection m_all;
};

} // namespace web
