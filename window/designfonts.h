#pragma once

#include <QStringList>
#include <vector>

class QWidget;

// The design names its fonts in points for one screen and one font family.
// Where that family is missing, or the screen's density turns the points into
// more pixels than the design allowed for, the window uses the system's sans
// font at the largest size that still keeps every text inside its control.
struct FontScope
{
    QWidget* root;        // carries the design font and its "designPointSize"
    QList<QWidget*> skip; // children with a font scope of their own
};

struct ExtraTexts
{
    QWidget* widget;   // a list box that is filled later
    QStringList texts; // everything it may come to hold
};

void fitDesignFonts(const std::vector<FontScope>& scopes, const std::vector<ExtraTexts>& extra);
