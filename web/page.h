#pragma once

// A loaded page as the program reads it, through the browser control's own
// names: the document's All collection, an element from it by Item, and the
// element's Value. The program sees only these interfaces; web/html
// implements them, inside the network module the program loads on first use
// (web/engine.h).

#include <optional>

#include <QString>

namespace web {

// How far a load has come; the numbers are the ones the browser control's
// ReadyState reports.
enum class ReadyState { uninitialized = 0, loading = 1, complete = 4 };

class Element
{
public:
    virtual ~Element() = default;
    // What a browser's value property gives for this element; nullopt when
    // this kind of element has no value property.
    virtual std::optional<QString> Value() const = 0;
};

class ElementCollection
{
public:
    virtual ~ElementCollection() = default;
    // As document.all[name]: the one element that answers to name; nullptr
    // when there is none or there are several.
    virtual const Element* Item(const QString& name) const = 0;
};

class Document
{
public:
    virtual ~Document() = default;
    virtual const ElementCollection& All() const = 0;
};

} // namespace web
