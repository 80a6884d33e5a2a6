// Build tool: reads the window's design (form1.ui) and writes, as a C++
// header, what its fonts have to fit: for each control that carries a design
// font (a "designPointSize"), the boxes and texts of the controls that inherit
// it. The program fits its fonts from this before any control exists.
//
//   vantorel_designboxes <form1.ui> <designboxes.h>

#include <cstdio>
#include <memory>
#include <vector>

#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QXmlStreamReader>

namespace {

struct Widget
{
    QString className;
    QString name;
    QString text; // a caption, a label's text or a frame's title
    int width = 0;
    int height = 0;
    QString designFamily;
    double designPointSize = 0.0; // zero: the widget inherits its font
    std::vector<std::unique_ptr<Widget>> children;
};

struct Design
{
    std::unique_ptr<Widget> root;
    QHash<QString, QString> extends; // custom class -> the class it extends
};

[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "vantorel_designboxes: %s\n", qPrintable(why));
    std::exit(1);
}

void readProperty(QXmlStreamReader& xml, Widget& widget)
{
    const QString property = xml.attributes().value(QLatin1String("name")).toString();
    while (xml.readNextStartElement()) {
        const auto tag = xml.name();
        if (tag == QLatin1String("rect")) {
            while (xml.readNextStartElement()) {
                const auto field = xml.name();
                const int value = xml.readElementText().toInt();
                if (field == QLatin1String("width"))
                    widget.width = value;
                else if (field == QLatin1String("height"))
                    widget.height = value;
            }
        } else if (tag == QLatin1String("string")) {
            const QString text = xml.readElementText();
            if (property == QLatin1String("text") || property == QLatin1String("title"))
                widget.text = text;
            else if (property == QLatin1String("designFamily"))
                widget.designFamily = text;
        } else if (tag == QLatin1String("double") && property == QLatin1String("designPointSize")) {
            widget.designPointSize = xml.readElementText().toDouble();
        } else {
            xml.skipCurrentElement();
        }
    }
}

std::unique_ptr<Widget> readWidget(QXmlStreamReader& xml)
{
    auto widget = std::make_unique<Widget>();
    widget->className = xml.attributes().value(QLatin1String("class")).toString();
    widget->name = xml.attributes().value(QLatin1String("name")).toString();
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("property"))
            readProperty(xml, *widget);
        else if (xml.name() == QLatin1String("widget"))
            widget->children.push_back(readWidget(xml));
        else
            xml.skipCurrentElement();
    }
    return widget;
}

void readCustomWidgets(QXmlStreamReader& xml, Design& design)
{
    while (xml.readNextStartElement()) {
        QString className;
        QString base;
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("class"))
                className = xml.readElementText();
            else if (xml.name() == QLatin1String("extends"))
                base = xml.readElementText();
            else
                xml.skipCurrentElement();
        }
        design.extends.insert(className, base);
    }
}

Design readDesign(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1").arg(path));
    Design design;
    QXmlStreamReader xml(&file);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("ui"))
        fail(QStringLiteral("%1 is not a design").arg(path));
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("widget"))
            design.root = readWidget(xml);
        else if (xml.name() == QLatin1String("customwidgets"))
            readCustomWidgets(xml, design);
        else
            xml.skipCurrentElement();
    }
    if (xml.hasError())
        fail(QStringLiteral("%1: %2").arg(path, xml.errorString()));
    if (!design.root)
        fail(QStringLiteral("%1 holds no widget").arg(path));
    return design;
}

// The kinds of control whose texts the fonts must fit; a custom control counts
// as the class it extends.
QString kindOf(const Design& design, QString className)
{
    for (int depth = 0; design.extends.contains(className) && depth < 16; ++depth)
        className = design.extends.value(className);
    static const QHash<QString, QString> kinds{
        {QStringLiteral("QLabel"), QStringLiteral("label")},
        {QStringLiteral("QCheckBox"), QStringLiteral("checkBox")},
        {QStringLiteral("QPushButton"), QStringLiteral("pushButton")},
        {QStringLiteral("QComboBox"), QStringLiteral("comboBox")},
        {QStringLiteral("QGroupBox"), QStringLiteral("groupBox")}};
    return kinds.value(className);
}

// Every byte outside printable ASCII as an octal escape, so that the text
// reads the same whatever the compiler's source character set.
QByteArray literal(const QString& text)
{
    QByteArray out = "\"";
    for (const char c : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\' && c != '?')
            out += c;
        else
            out += "\\" + QByteArray::number(byte, 8).rightJustified(3, '0');
    }
    return out + "\"";
}

struct Scope
{
    const Widget* root;
    std::vector<const Widget*> members; // the root first, nested scopes left out
};

// Walks the design in document order. scope indexes scopes, or is -1 outside
// every scope; indices, because a nested scope grows the list.
void collect(const Widget& widget, int scope, std::vector<Scope>& scopes)
{
    for (const auto& child : widget.children) {
        int inner = scope;
        if (child->designPointSize > 0.0) {
            scopes.push_back({child.get(), {child.get()}});
            inner = static_cast<int>(scopes.size()) - 1;
        } else if (scope >= 0) {
            scopes[static_cast<std::size_t>(scope)].members.push_back(child.get());
        }
        collect(*child, inner, scopes);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3)
        fail(QStringLiteral("usage: vantorel_designboxes <form1.ui> <designboxes.h>"));
    const Design design = readDesign(QString::fromLocal8Bit(argv[1]));

    std::vector<Scope> scopes;
    collect(*design.root, -1, scopes);
    if (scopes.empty())
        fail(QStringLiteral("no control of the design carries a designPointSize"));

    QByteArray out = "// Generated by vantorel_designboxes from the window's design: do not edit.\n"
                     "#pragma once\n\n#include \"window/designfonts.h\"\n\nnamespace design {\n";
    QByteArray table;
    for (const Scope& scope : scopes) {
        if (scope.root->designFamily.isEmpty())
            fail(scope.root->name + QStringLiteral(" has a designPointSize but no designFamily"));
        out += "\ninline constexpr DesignBox " + scope.root->name.toUtf8() + "Boxes[] = {\n";
        for (const Widget* member : scope.members) {
            const QString kind = kindOf(design, member->className);
            if (kind.isEmpty())
                continue; // nothing in it to fit
            out += "    {" + literal(member->name) + ", DesignBox::Kind::" + kind.toUtf8() + ", " +
                   QByteArray::number(member->width) + ", " + QByteArray::number(member->height) +
                   ", " + literal(member->text) + "},\n";
        }
        out += "};\n";
        table += "    {" + literal(scope.root->name) + ", " + literal(scope.root->designFamily) +
                 ", " + QByteArray::number(scope.root->designPointSize, 'g', 17) + ", " +
                 scope.root->name.toUtf8() + "Boxes},\n";
    }
    out += "\n// Each control of the design that carries a font of its own.\n"
           "inline constexpr DesignScope fontScopes[] = {\n" +
           table + "};\n\n} // namespace design\n";

    QSaveFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit())
        fail(QStringLiteral("cannot write %1").arg(file.fileName()));
    return 0;
}
