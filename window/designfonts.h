#pragma once

#include <vector>

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

// The design names its fonts in points for one screen and one font family.
// Where that family is missing, or the screen's density turns the points into
// more pixels than the design allowed for, the window uses the system's sans
// font at the largest size that still keeps every text inside its control.
// The fitting runs once over the finished controls, from their own texts and
// boxes.

struct DesignFont
{
    QString family;
    qreal pointSize;
};

// Texts a control comes to show that it does not hold yet, such as the
// entries a list box is filled with later.
struct ExtraTexts
{
    const QWidget* control;
    QStringList texts;
};

// The font for root and the controls in it that inherit it: those inside any
// of ownFonts are left out, as they get a font of their own.
QFont fitDesignFont(const QWidget& root, const DesignFont& design,
                    const std::vector<ExtraTexts>& extra = {},
                    const QList<const QWidget*>& ownFonts = {});

// Reading the desktop's font configuration and listing its fonts are most of
// the fonts' cost at start (bench/run's startup rows; bench/README.md, "What
// each trick gains"). The reading needs no application:
// loadFontsAhead(), called before the application exists, has a worker thread
// read it while the application is being made, and list the fonts once
// applicationMadeForFonts() says the application exists. awaitFontsAhead()
// waits for it, which the window does before it makes any control, so that
// the main thread never reads the configuration at the same time.
void loadFontsAhead();
void applicationMadeForFonts();
void awaitFontsAhead();
