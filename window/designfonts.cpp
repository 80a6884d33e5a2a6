#include "window/designfonts.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <system_error>
#include <thread>

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHash>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>

#ifdef VANTOREL_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif
#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

namespace {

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

    // Starts away from the processor the calling thread runs on. Left to
    // itself, the scheduler often queues a new thread behind its parent on the
    // parent's processor, where it waits until the parent blocks: work meant
    // to run while the parent makes the application would only follow it.
    void start()
    {
        std::packaged_task<void()> task([this] {
#ifdef VANTOREL_HAVE_FONTCONFIG
            // Qt's font database begins with FcInit() too, and finds it done.
            FcInit();
#endif
            // Listing the fonts takes the application; the font database
            // may be used from any thread.
            if (m_applicationMade.get())
                QFontDatabase::families();
        });
        std::future<void> done = task.get_future();
        m_thread = std::thread(std::move(task));
        m_done = std::move(done); // only once there is a thread to wait for
#ifdef __linux__
        cpu_set_t elsewhere;
        const int here = sched_getcpu();
        if (here >= 0 && sched_getaffinity(0, sizeof elsewhere, &elsewhere) == 0) {
            CPU_CLR(here, &elsewhere);
            if (CPU_COUNT(&elsewhere) > 0)
                pthread_setaffinity_np(m_thread.native_handle(), sizeof elsewhere, &elsewhere);
        }
#endif
    }

    // Called on the main thread only; the first call counts.
    void applicationMade(bool made)
    {
        if (m_told)
            return;
        m_told = true;
        m_application.set_value(made);
    }

    bool started() const
    {
        return m_done.valid();
    }

    void wait()
    {
        m_done.get();
    }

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

// One text that has to fit one box.
struct Check
{
    DesignBox::Kind kind;
    QSize box;
    qsizetype text; // into the scope's distinct texts
};

// The style's view of a control that does not exist yet: enabled, in a window
// not yet active, as a control under construction is.
template <typename Option>
Option optionFor(QSize box, const QFontMetrics& metrics)
{
    Option option;
    option.state = QStyle::State_Enabled;
    option.direction = QGuiApplication::layoutDirection();
    option.rect = QRect(QPoint(0, 0), box);
    option.palette = QGuiApplication::palette();
    option.fontMetrics = metrics;
    return option;
}

// Whether texts fit their boxes at one font size. Shaping a text is what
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
        const QSize text(width(check.text), m_metrics.height());
        const auto within = [&](QSize need) {
            return need.width() <= check.box.width() && need.height() <= check.box.height();
        };
        QStyle* style = QApplication::style();
        switch (check.kind) {
        case DesignBox::Kind::label:
            return within(text);
        case DesignBox::Kind::checkBox: {
            const auto option = optionFor<QStyleOptionButton>(check.box, m_metrics);
            const int indicator = style->pixelMetric(QStyle::PM_IndicatorWidth, &option) +
                                  style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option);
            return text.width() + indicator <= check.box.width() &&
                   text.height() <= check.box.height();
        }
        case DesignBox::Kind::pushButton: {
            auto option = optionFor<QStyleOptionButton>(check.box, m_metrics);
            option.text = m_texts[check.text];
            return within(style->sizeFromContents(QStyle::CT_PushButton, &option, text));
        }
        case DesignBox::Kind::comboBox: {
            const auto option = optionFor<QStyleOptionComboBox>(check.box, m_metrics);
            return within(style->sizeFromContents(QStyle::CT_ComboBox, &option, text));
        }
        case DesignBox::Kind::groupBox:
            return text.width() + 2 * m_metrics.averageCharWidth() <= check.box.width();
        }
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
    if (fontLoader().started())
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

QFont fitDesignFont(const DesignScope& scope, const std::vector<ExtraTexts>& extra)
{
    // Reading them twice at once would only double the work.
    if (fontLoader().started()) {
        applicationMadeForFonts(); // a fitting takes the application
        fontLoader().wait();
    }

    QStringList texts;
    QHash<QString, qsizetype> known;
    std::vector<Check> checks;
    for (const DesignBox& box : scope.boxes) {
        QStringList shown;
        const auto given = std::find_if(extra.begin(), extra.end(), [&](const ExtraTexts& e) {
            return e.name == QLatin1String(box.name);
        });
        if (given != extra.end())
            shown = given->texts;
        else if (box.kind != DesignBox::Kind::comboBox)
            shown << QString::fromUtf8(box.text);
        for (const QString& text : shown) {
            auto it = known.find(text);
            if (it == known.end()) {
                it = known.insert(text, texts.size());
                texts << text;
            }
            checks.push_back({box.kind, QSize(box.width, box.height), *it});
        }
    }

    const QString designed = QString::fromUtf8(scope.family);
    const QString family = familyFor(designed);
    QFont font = QGuiApplication::font();
    font.setFamilies({family});

    // The sizes are the design's and those below it in steps, down to the
    // last above the smallest; the answer is the largest at which every text
    // fits, or the smallest size where none does. A larger size never fits
    // where a smaller one does not, so the search may begin anywhere.
    const auto sizeAt = [&](int steps) { return scope.pointSize - steps * step; };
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
    if (family.compare(designed, Qt::CaseInsensitive) != 0)
        steps = std::min(last,
                         static_cast<int>(std::ceil(scope.pointSize * (1 - standInShare) / step)));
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
