#pragma once

#include <span>
#include <vector>

#include <QFont>
#include <QString>
#include <QStringList>

// The design names its fonts in points for one screen and one font family.
// Where that family is missing, or the screen's density turns the points into
// more pixels than the design allowed for, the window uses the system's sans
// font at the largest size that still keeps every text inside its control.
//
// The sizes are worked out from the design's boxes and texts before any
// control exists, so that each control is made with its final font: a control
// whose font changes later lays itself out anew, and a list box builds the
// popup of its entries for it. vantorel_designboxes reads the boxes and texts
// out of form1.ui at build time (designboxes.h).

// One control of the design with text in it.
struct DesignBox
{
    enum class Kind { label, checkBox, pushButton, comboBox, groupBox };

    const char* name;
    Kind kind;
    int width;
    int height;
    const char* text; // UTF-8; the caption, text or title the design gives it
};

// A control whose font its children inherit, and the controls that do.
struct DesignScope
{
    const char* name;
    const char* family;
    double pointSize;
    std::span<const DesignBox> boxes; // the root too; nested scopes left out
};

// Texts a control comes to show that the design does not hold: a list box's
// entries, a check box's caption.
struct ExtraTexts
{
    QString name; // of the control
    QStringList texts;
};

QFont fitDesignFont(const DesignScope& scope, const std::vector<ExtraTexts>& extra);

// Reading the desktop's font configuration and listing its fonts are most of
// the fonts' cost at start. The reading needs no application: loadFontsAhead(),
// called before the application exists, has a worker thread read it while the
// application is being made, and list the fonts once applicationMadeForFonts()
// says the application exists. The first fitting waits for the worker.
void loadFontsAhead();
void applicationMadeForFonts();
