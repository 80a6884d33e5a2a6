#include "window/designfonts.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <system_error>
#include <thread>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>

#ifdef VANTOREL_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace {

// Qt's font database begins with FcInit() too, and finds it done.
void readFontConfiguration()
{
#ifdef VANTOREL_HAVE_FONTCONFIG
    FcInit();
#endif
}

// Reads the desktop's font configuration and lists its fonts on a thread of
// its own, which the program waits for when it ends.
class FontLoader
{
public:
    FontLoader() : m_applicationMade(m_application.get_future()) {}
    Q_DISABLE_COPY_MOVE(FontLoader)
    ~FontLoader()
    {
        applicationMade(false);
        if (m_thread.joinable())
            m_thread.join();
    }

    void start()
    {
        std::packaged_task<void()> task([this] {
            readFontConfiguration();
            // Listing the fonts takes the application; the font database
            // may be used from any thread.
            if (m_applicationMade.get())
                QFontDatabase::families();
        });
        std::future<void> done = task.get_future();
        m_thread = std::thread(std::move(task));
        m_done = std::move(done); // only once there is a thread to wait for
    }

    // Called on the main thread only; the first call counts.
    void applicationMade(bool made)
    {
        if (m_told)
            return;
        m_told = true;
        m_application.set_value(made);
    }

    // Whether there is a worker not yet waited for.
    bool running() const { return m_done.valid(); }

    void wait() { m_done.get(); }

private:
    std::promise<bool> m_application;
    std::future<bool> m_applicationMade;
    bool m_told = false;
    std::future<void> m_done;
    std::thread m_thread;
};

FontLoader& fontLoader()
{
    static FontLoader loader;
    return loader;
}

constexpr qreal smallestPointSize = 6.0;
constexpr qreal step = 0.25;
// Each size tried costs a font engine of its own, most of the fitting's time.
// A family standing in for the design's is tried first at this share of the
// design's size, where DejaVu Sans, Debian's sans, takes Tahoma's place; the
// search then moves only over the sizes around the answer.
constexpr qreal standInShare = 0.88;

// One text that has to fit one control.
struct Check
{
    const QWidget* control;
    qsizetype text; // into the distinct texts
};

// Whether texts fit their controls at one font size. Shaping a text is what
// costs, so each distinct text is measured once, when first asked for.
class Measure
{
public:
    Measure(const QFont& font, const QStringList& texts)
        : m_metrics(font), m_texts(texts), m_widths(static_cast<std::size_t>(texts.size()), -1)
    {
    }

    bool fits(const Check& check)
    {
        const QWidget* control = check.control;
        const QSize box = control->size();
        const QSize text(width(check.text), m_metrics.height());
        const auto within = [&](QSize need) {
            return need.width() <= box.width() && need.height() <= box.height();
        };
        const QStyle* style = control->style();
        if (qobject_cast<const QLabel*>(control))
            return within(text);
        if (const auto* checkBox = qobject_cast<const QCheckBox*>(control)) {
            QStyleOptionButton option;
            option.initFrom(checkBox);
            option.fontMetrics = m_metrics;
            const int indicator =
                style->pixelMetric(QStyle::PM_IndicatorWidth, &option, checkBox) +
                style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, checkBox);
            return text.width() + indicator <= box.width() && text.height() <= box.height();
        }
        if (const auto* button = qobject_cast<const QPushButton*>(control)) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.fontMetrics = m_metrics;
            option.text = m_texts[check.text];
            return within(style->sizeFromContents(QStyle::CT_PushButton, &option, text, button));
        }
        if (const auto* combo = qobject_cast<const QComboBox*>(control)) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.fontMetrics = m_metrics;
            return within(style->sizeFromContents(QStyle::CT_ComboBox, &option, text, combo));
        }
        if (qobject_cast<const QGroupBox*>(control))
            return text.width() + 2 * m_metrics.averageCharWidth() <= box.width();
        return true;
    }

private:
    int width(qsizetype text)
    {
        int& width = m_widths[static_cast<std::size_t>(text)];
        if (width < 0)
            width = m_metrics.horizontalAdvance(m_texts[text]);
        return width;
    }

    QFontMetrics m_metrics;
    const QStringList& m_texts;
    std::vector<int> m_widths;
};

// The texts a control shows: a label's, a button's or a frame's, a list
// box's entries.
QStringList textsOf(const QWidget* control)
{
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return {label->text()};
    if (const auto* button = qobject_cast<const QAbstractButton*>(control))
        return {button->text()};
    if (const auto* group = qobject_cast<const QGroupBox*>(control))
        return {group->title()};
    QStringList texts;
    if (const auto* combo = qobject_cast<const QComboBox*>(control))
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
    return texts;
}

QList<const QWidget*> controlsOf(const QWidget& root, const QList<const QWidget*>& ownFonts)
{
    QList<const QWidget*> controls{&root};
    for (const QWidget* child : root.findChildren<QWidget*>()) {
        const bool ownFont = std::any_of(ownFonts.begin(), ownFonts.end(), [&](const QWidget* own) {
            return own == child || own->isAncestorOf(child);
        });
        if (!ownFont && !child->isWindow())
            controls << child;
    }
    return controls;
}

// The design's family where a font of that family is installed. Only the
// installed families count, not the ones fontconfig would stand in for it
// (QFontDatabase::hasFamily asks fontconfig, which costs a good part of a
// millisecond); a family from several foundries is listed with each.
QString familyFor(const QString& designed)
{
    const QStringList installed = QFontDatabase::families();
    const QString fromFoundry = designed + QStringLiteral(" [");
    if (std::any_of(installed.begin(), installed.end(), [&](const QString& family) {
            return family.compare(designed, Qt::CaseInsensitive) == 0 ||
                   family.startsWith(fromFoundry, Qt::CaseInsensitive);
        }))
        return designed;
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

} // namespace

void loadFontsAhead()
{
    if (fontLoader().running())
        return;
    try {
        fontLoader().start();
    } catch (const std::system_error&) {
        // No thread to spare: Qt reads the fonts when it first needs them.
    }
}

void applicationMadeForFonts()
{
    fontLoader().applicationMade(true);
}

void awaitFontsAhead()
{
    // Reading them twice at once would only double the work.
    if (fontLoader().running()) {
        applicationMadeForFonts(); // the fonts are wanted: the application exists
        fontLoader().wait();
    }
}

QFont fitDesignFont(const QWidget& root, const DesignFont& design,
                    const std::vector<ExtraTexts>& extra, const QList<const QWidget*>& ownFonts)
{
    awaitFontsAhead();

    QStringList texts;
    QHash<QString, qsizetype> known;
    std::vector<Check> checks;
    for (const QWidget* control : controlsOf(root, ownFonts)) {
        QStringList shown = textsOf(control);
        for (const ExtraTexts& e : extra)
            if (e.control == control)
                shown << e.texts;
        for (const QString& text : shown) {
            auto it = known.find(text);
            if (it == known.end()) {
                it = known.insert(text, texts.size());
                texts << text;
            }
            checks.push_back({control, *it});
        }
    }

    const QString family = familyFor(design.family);
    QFont font = QGuiApplication::font();
    font.setFamilies({family});

    // The sizes are the design's and those below it in steps, down to the
    // last above the smallest; the answer is the largest at which every text
    // fits, or the smallest size where none does. A larger size never fits
    // where a smaller one does not, so the search may begin anywhere.
    const auto sizeAt = [&](int steps) { return design.pointSize - steps * step; };
    int last = 0;
    while (sizeAt(last + 1) > smallestPointSize)
        ++last;
    // The text that did not fit at one size is the likeliest not to fit at
    // the next, so it is tried first.
    std::size_t misfit = 0;
    const auto fitsAt = [&](int steps) {
        font.setPointSizeF(sizeAt(steps));
        Measure measure(font, texts);
        if (!checks.empty() && !measure.fits(checks[misfit]))
            return false;
        const auto failing = std::find_if(checks.begin(), checks.end(),
                                          [&](const Check& check) { return !measure.fits(check); });
        if (failing == checks.end())
            return true;
        misfit = static_cast<std::size_t>(failing - checks.begin());
        return false;
    };

    int steps = 0;
    if (family.compare(design.family, Qt::CaseInsensitive) != 0)
        steps = std::min(last,
                         static_cast<int>(std::ceil(design.pointSize * (1 - standInShare) / step)));
    qreal size = smallestPointSize;
    if (fitsAt(steps)) {
        while (steps > 0 && fitsAt(steps - 1))
            --steps;
        size = sizeAt(steps);
    } else {
        while (++steps <= last)
            if (fitsAt(steps)) {
                size = sizeAt(steps);
                break;
            }
    }
    font.setPointSizeF(std::max(size, smallestPointSize));
    return font;
}
