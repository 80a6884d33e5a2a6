#include "window/designfonts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <algorithm>

namespace {

constexpr qreal smallestPointSize = 6.0;
constexpr qreal step = 0.25;

QStringList textsOf(QWidget* widget, const std::vector<ExtraTexts>& extra)
{
    QStringList texts;
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
    for (const auto& e : extra)
        if (e.widget == widget)
            texts << e.texts;
    return texts;
}

bool fits(QWidget* widget, const QFont& font, const std::vector<ExtraTexts>& extra)
{
    const QFontMetrics metrics(font);
    const QSize box = widget->size();
    const auto textSize = [&](const QString& text) {
        return QSize(metrics.horizontalAdvance(text), metrics.height());
    };
    const auto within = [&](QSize need) {
        return need.width() <= box.width() && need.height() <= box.height();
    };
    QStyle* style = widget->style();

    if (auto* label = qobject_cast<QLabel*>(widget))
        return within(textSize(label->text()));
    if (auto* check = qobject_cast<QCheckBox*>(widget)) {
        QStyleOptionButton option;
        option.initFrom(check);
        option.fontMetrics = metrics;
        const int indicator = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, check) +
                              style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, check);
        const QSize text = textSize(check->text());
        return text.width() + indicator <= box.width() && text.height() <= box.height();
    }
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.fontMetrics = metrics;
        option.text = button->text();
        return within(style->sizeFromContents(QStyle::CT_PushButton, &option,
                                              textSize(button->text()), button));
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.fontMetrics = metrics;
        const QStringList texts = textsOf(combo, extra);
        return std::all_of(texts.begin(), texts.end(), [&](const QString& text) {
            return within(
                style->sizeFromContents(QStyle::CT_ComboBox, &option, textSize(text), combo));
        });
    }
    if (auto* group = qobject_cast<QGroupBox*>(widget))
        return metrics.horizontalAdvance(group->title()) + 2 * metrics.averageCharWidth() <=
               box.width();
    return true;
}

QList<QWidget*> widgetsOf(const FontScope& scope)
{
    QList<QWidget*> result{scope.root};
    for (QWidget* child : scope.root->findChildren<QWidget*>()) {
        const bool skipped = std::any_of(scope.skip.begin(), scope.skip.end(), [&](QWidget* s) {
            return s == child || s->isAncestorOf(child);
        });
        if (!skipped && !child->isWindow())
            result << child;
    }
    return result;
}

QString familyFor(const QFont& designed)
{
    if (QFontInfo(designed).family().compare(designed.family(), Qt::CaseInsensitive) == 0)
        return designed.family();
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

} // namespace

void fitDesignFonts(const std::vector<FontScope>& scopes, const std::vector<ExtraTexts>& extra)
{
    for (const FontScope& scope : scopes) {
        const qreal designed = scope.root->property("designPointSize").toReal();
        QFont font = scope.root->font();
        font.setFamily(familyFor(font));
        const QList<QWidget*> widgets = widgetsOf(scope);
        qreal size = designed;
        for (; size > smallestPointSize; size -= step) {
            font.setPointSizeF(size);
            if (std::all_of(widgets.begin(), widgets.end(),
                            [&](QWidget* w) { return fits(w, font, extra); }))
                break;
        }
        font.setPointSizeF(std::max(size, smallestPointSize));
        scope.root->setFont(font);
    }
}
