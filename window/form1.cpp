#include "window/form1.h"

#include <algorithm>
#include <vector>

#include <QCloseEvent>
#include <QLayout>

#include "help/announcement.h"
#include "help/updatecheck.h"
#include "rules/catalogue.h"
#include "rules/chance.h"
#include "ui_form1.h"
#include "window/backdrop.h"
#include "window/designfonts.h"
#include "window/integration.h"
#include "window/windowicon.h"

namespace {

QString fromCatalogue(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

template <std::size_t N>
void fill(QComboBox* box, const std::array<std::string_view, N>& entries)
{
    for (std::string_view entry : entries)
        box->addItem(fromCatalogue(entry));
    box->setCurrentIndex(-1); // a list box starts with nothing picked
}

// The design's fonts (designfonts.h): the client area's, and the stats
// frame's, which its check boxes inherit.
const DesignFont clientFont{QStringLiteral("Tahoma"), 14.25};
const DesignFont statsFont{QStringLiteral("Tahoma"), 12.0};

QStringList textsOfTypes()
{
    QStringList texts;
    for (std::string_view entry : rules::typelist)
        texts << fromCatalogue(entry);
    return texts;
}

void selectText(QComboBox* box, const QString& text)
{
    box->setCurrentIndex(box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

// A failed step of the calculation is passed over; an overflow of a count,
// which the counts never come near, is one.
void countOne(std::int16_t& count)
{
    static_cast<void>(rules::checkedincrement(count));
}

int tickValue(const QCheckBox* box)
{
    switch (box->checkState()) {
    case Qt::Unchecked:
        return 0;
    case Qt::Checked:
        return 1;
    case Qt::PartiallyChecked:
        return 2;
    }
    return 0;
}

} // namespace

Form1::Form1(QWidget* parent) : Form1(help::publishedPages(), parent) {}

Form1::Form1(const help::UpdatePages& pages, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::Form1>())
{
    // A dense screen's background takes milliseconds to decode; it does while
    // the rest is built.
    Backdrop::decodeAhead();

    // The controls are made once the fonts' worker is done, so that they do
    // not read the font configuration beside it.
    awaitFontsAhead();
    ui->setupUi(this);

    for (QComboBox* box : {ui->firstq, ui->secondq, ui->thirdq})
        fill(box, rules::qualitylist);
    for (QComboBox* box : {ui->firsttype, ui->secondtype, ui->thirdtype})
        fill(box, rules::typelist);
    for (std::size_t i = 0; i < rules::statlist.size(); ++i)
        statbox(i)->setText(fromCatalogue(rules::statlist[i].caption));
    // Fitted once, over the finished controls; the wanted-type box may come to
    // hold any type. The window and its menu bar keep the desktop's font, and
    // the stats frame gets its own when it is first shown.
    ui->centralwidget->setFont(fitDesignFont(*ui->centralwidget, clientFont,
                                             {{ui->wantedeq, textsOfTypes()}}, {ui->wanted}));

    // Labels size themselves to their text.
    for (QLabel* label :
         {ui->q, ui->q2, ui->q3, ui->Label1, ui->Label2, ui->Label3, ui->lblwantedeq})
        label->adjustSize();
    keepTextDark({ui->q, ui->q2, ui->q3, ui->Label1, ui->Label2, ui->Label3, ui->lblwantedeq});
    openMenuOnF10(*this, *ui->help);
    // The caption's version comes from the build, like the update check's number.
    setWindowTitle(QStringLiteral("Vantorel " VANTOREL_VERSION_TEXT));

    // The client area below the menu bar has the design's size, and so does
    // the window: the user cannot resize it.
    ui->centralwidget->setFixedSize(714, 541);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    m_presenter = [this](platform::MessageIcon icon, const QString& text) {
        platform::showMessageBox(this, icon, text);
    };
    m_updatecheck = std::make_unique<help::UpdateCheck>(
        *this, *ui->WebBrowser1,
        [this](platform::MessageIcon icon, const QString& text) { present(icon, text); }, pages);

    connect(ui->firstq, &QComboBox::activated, this, &Form1::firstqClick);
    connect(ui->firsttype, &QComboBox::activated, this, &Form1::firsttypeClick);
    connect(ui->secondtype, &QComboBox::activated, this, &Form1::secondtypeClick);
    connect(ui->thirdtype, &QComboBox::activated, this, &Form1::thirdtypeClick);
    connect(ui->calc, &QPushButton::clicked, this, &Form1::calcClick);
    connect(ui->lookforupdates, &QAction::triggered, this, &Form1::lookforupdatesClick);
    connect(ui->developersnextapp, &QAction::triggered, this, &Form1::developersnextappClick);

    ui->firstq->setFocus();

    setWindowIcon(globeIcon());
}

Form1::~Form1() = default;

void Form1::setMessagePresenter(platform::MessagePresenter presenter)
{
    m_presenter = std::move(presenter);
}

void Form1::setUpdateBound(std::chrono::milliseconds bound)
{
    m_updatecheck->setBound(bound);
}

void Form1::closeEvent(QCloseEvent* event)
{
    m_updatecheck->windowClosing();
    QMainWindow::closeEvent(event);
}

void Form1::present(platform::MessageIcon icon, const QString& text) const
{
    m_presenter(icon, text);
}

QCheckBox* Form1::statbox(std::size_t index) const
{
    // The boxes carry the catalogue's stat names, so the two cannot drift apart.
    auto* box = ui->wanted->findChild<QCheckBox*>(fromCatalogue(rules::statlist[index].name));
    Q_ASSERT(box);
    return box;
}

void Form1::firstqClick()
{
    const QString quality = ui->firstq->currentText();
    selectText(ui->secondq, quality);
    selectText(ui->thirdq, quality);
    ui->q3->show();
    ui->q2->show();
    ui->secondq->show();
    ui->thirdq->show();
    ui->secondq->setEnabled(false);
    ui->thirdq->setEnabled(false);
    ui->Label3->show();
    ui->firsttype->show();
}

bool Form1::alltypeschosen() const
{
    return !ui->firsttype->currentText().isEmpty() && !ui->secondtype->currentText().isEmpty() &&
           !ui->thirdtype->currentText().isEmpty();
}

void Form1::firsttypeClick()
{
    ui->secondtype->show();
    ui->Label2->show();
    if (alltypeschosen())
        applyrules();
}

void Form1::secondtypeClick()
{
    ui->thirdtype->show();
    ui->Label1->show();
    if (alltypeschosen())
        applyrules();
}

void Form1::thirdtypeClick()
{
    // thirdtype is only reachable once the other two hold a type.
    applyrules();
    // The frame gets its font as it is first shown: the start, which shows
    // none of it, need not spend the millisecond the fitting takes. Only check
    // boxes inherit it, and they lay nothing out anew for it.
    if (!ui->wanted->testAttribute(Qt::WA_SetFont))
        ui->wanted->setFont(fitDesignFont(*ui->wanted, statsFont));
    ui->wanted->show();
    ui->calc->show();
    ui->wantedeq->show();
    ui->lblwantedeq->show();
    ui->Progress->show();
}

void Form1::applyrules()
{
    const rules::chosentypes types{ui->firsttype->currentText().toStdString(),
                                   ui->secondtype->currentText().toStdString(),
                                   ui->thirdtype->currentText().toStdString()};
    for (const rules::StatRule& rule : rules::statrules(types)) {
        QCheckBox* box = statbox(static_cast<std::size_t>(rule.stat));
        switch (rule.change) {
        case rules::statchange::enable:
            box->setEnabled(true);
            break;
        case rules::statchange::disable:
            box->setEnabled(false);
            break;
        case rules::statchange::disableuntick:
            box->setEnabled(false);
            box->setCheckState(Qt::Unchecked);
            break;
        }
    }

    ui->wantedeq->clear();
    for (const std::string& candidate : rules::wantedcandidates(types))
        ui->wantedeq->addItem(QString::fromStdString(candidate));
    ui->wantedeq->setCurrentIndex(-1); // appending picks nothing
}

void Form1::calcClick()
{
    enabledstats = 0;
    likedstats = 0;
    for (std::size_t i = 0; i < rules::statlist.size(); ++i)
        if (statbox(i)->isEnabled())
            countOne(enabledstats);
    // A ticked box counts whether or not it is enabled.
    for (std::size_t i = 0; i < rules::statlist.size(); ++i)
        if (tickValue(statbox(i)) == 1)
            countOne(likedstats);
    if (const auto ratio = rules::statratio(likedstats, enabledstats))
        statratio = *ratio;

    typematches = 0;
    const QString wantedtype = ui->wantedeq->currentText();
    for (const QComboBox* box : {ui->firsttype, ui->secondtype, ui->thirdtype})
        if (wantedtype == box->currentText())
            countOne(typematches);
    typeratio = rules::typeratio(typematches);

    if (const auto percent = rules::chance(statratio, typeratio))
        chance = *percent; // an overflow keeps the previous value

    // The bar refuses a value outside 0..100 and keeps its own; the message follows anyway.
    static_cast<void>(ui->Progress->setValue(static_cast<float>(chance)));

    present(platform::MessageIcon::information,
            QStringLiteral("You have ") + QString::number(chance) +
                QStringLiteral("% chance to get your wanted equipment  :)   "));
}

void Form1::lookforupdatesClick()
{
    m_updatecheck->lookforupdatesClick();
}

void Form1::developersnextappClick()
{
    present(platform::MessageIcon::information, help::announcement());
}
