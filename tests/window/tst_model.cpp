// Random sequences of user actions on a real window, each step checked
// against a model of the window written here from the catalogue's tables.
// The model deliberately shares no code with rules/: a fault there must show
// up as a difference, not be copied into the expectation.

#include <algorithm>
#include <array>
#include <optional>
#include <set>

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

#include "driver.h"
#include "messages.h"
#include "platform/progressbar.h"
#include "window.h"

namespace {

// Generates random user actions from a seed, plays them on a fresh window and on a model side by
// side, and compares the two after each step. A plain Model steers randomAction(), so that it
// picks only what a user could do at that point. replay() then performs the actions through
// Session, applies them to a second Model and stops at the first Mismatch. A failing sequence goes
// through shrink(), which replays shorter candidates, and report() prints what is left. The same
// path also runs against deliberately altered models, where a difference has to be found.
const QStringList qualities{"Q1", "Q2", "Q3", "Q4", "Q5"};
const QStringList types{"Helmet", "Vision", "Weapon upgrade", "Offhand",
                        "Pants",  "Shoes",  "Personal armor", "Lucky charm"};
const QString luckyCharm = "Lucky charm";

// The order must match statNames, because statIndex() turns a name's position into one of these
// values and the model's arrays are indexed by them. statCount stays last: it is both the number
// of boxes and the result for an unknown name.
enum Stat { find, less, hit, str, max, dmg, avoid, crit, miss, flight, eco, statCount };
const std::array<QString, statCount> statNames{"find",  "less", "hit",  "str",    "max", "dmg",
                                               "avoid", "crit", "miss", "flight", "eco"};

// The index of a stat box's name; statCount for a name that is none.
std::size_t statIndex(const QString& name)
{
    // A name that is not found leaves std::find at the end, whose distance is 11, the value of
    // statCount; "hit" gives 2.
    return static_cast<std::size_t>(std::find(statNames.begin(), statNames.end(), name) -
                                    statNames.begin());
}

const QStringList qualityBoxes{"firstq", "secondq", "thirdq"};
const QStringList typeBoxes{"firsttype", "secondtype", "thirdtype"};
// This has to follow the two lists it is built from, as constants in one source file are
// initialised in the order they are written.
const QStringList listBoxes = qualityBoxes + typeBoxes + QStringList{"wantedeq"};

// Faults planted in the model on purpose, to show that a difference is found
// and cut down to its shortest sequence.
enum class Mutation { none, barClearedByTypePick, enablingClearsTick, wantedChoiceKept };

// A pick uses both control and entry, a click only control; calculate and announce leave both
// empty.
struct Action
{
    enum class Kind { pick, click, calculate, announce };
    Kind kind;
    QString control;
    QString entry;
};
using Sequence = QList<Action>;

// The expected state of the window. Callers ask applicable() first and then call apply(); apply()
// itself does not check that the action is possible.
struct Model
{
    explicit Model(Mutation m) : mutation(m)
    {
        enabled.fill(true);
        ticked.fill(false);
    }

    Mutation mutation;
    // The set keeps the names sorted, and Session::differs() compares them in that order with the
    // list of visible controls.
    std::set<QString> shown{"q", "firstq"};
    QMap<QString, QString> selected; // list box -> the text it shows; absent means none
    // Set by the first pick in firstq and not reset after that.
    bool qualityLocked = false;
    QStringList wantedEntries;
    std::array<bool, statCount> enabled{};
    std::array<bool, statCount> ticked{};
    int progress = 0;
    QList<support::Message> messages;

    QString text(const QString& box) const { return selected.value(box); }

    QStringList entries(const QString& box) const
    {
        if (qualityBoxes.contains(box))
            return qualities;
        if (typeBoxes.contains(box))
            return types;
        // Empty until applyRules() has run for the first time, so canPick() refuses wantedeq
        // before then.
        return wantedEntries;
    }

    bool boxEnabled(const QString& box) const
    {
        return !(qualityLocked && (box == "secondq" || box == "thirdq"));
    }

    bool canPick(const QString& box) const
    {
        return shown.count(box) && boxEnabled(box) && !entries(box).isEmpty();
    }

    bool applicable(const Action& a) const
    {
        switch (a.kind) {
        case Action::Kind::pick:
            // The entry must still be offered. A wanted type can drop out of the list when
            // shrink() removes the type pick that put it there.
            return canPick(a.control) && entries(a.control).contains(a.entry);
        case Action::Kind::click: {
            const std::size_t i = statIndex(a.control);
            // The range test comes first, because an unknown name gives statCount, which is no
            // valid index into enabled.
            return i < statCount && shown.count(a.control) && enabled[i];
        }
        case Action::Kind::calculate:
            return shown.count("calc") > 0;
        case Action::Kind::announce:
            return true;
        }
        return false;
    }

    // Reads the tick as it is before the action, so it has to be called before apply(); afterwards
    // "tick" and "untick" would be swapped.
    QString describe(const Action& a) const
    {
        switch (a.kind) {
        case Action::Kind::pick:
            return "pick " + a.control + " '" + a.entry + "'";
        case Action::Kind::click:
            return (ticked[statIndex(a.control)] ? "untick " : "tick ") + a.control;
        case Action::Kind::calculate:
            return "calculate";
        case Action::Kind::announce:
            return "Help > Developers next app";
        }
        return {};
    }

    void apply(const Action& a)
    {
        switch (a.kind) {
        case Action::Kind::pick:
            pick(a.control, a.entry);
            break;
        case Action::Kind::click:
            ticked[statIndex(a.control)] = !ticked[statIndex(a.control)];
            break;
        case Action::Kind::calculate:
            calculate();
            break;
        case Action::Kind::announce:
            messages.append({platform::MessageIcon::information, support::announcementMessage()});
            break;
        }
    }

    void pick(const QString& box, const QString& entry)
    {
        selected[box] = entry;
        if (box == "firstq") {
            // One pick sets all three qualities: after "Q2" in firstq, secondq and thirdq show
            // "Q2" as well. They are locked from then on, so picking again in firstq is the only
            // way to change them.
            selected["secondq"] = entry;
            selected["thirdq"] = entry;
            shown.insert({"q3", "q2", "secondq", "thirdq", "Label3", "firsttype"});
            qualityLocked = true;
        } else if (box == "firsttype" || box == "secondtype") {
            if (mutation == Mutation::barClearedByTypePick)
                progress = 0;
            if (box == "firsttype")
                shown.insert({"secondtype", "Label2"});
            else
                shown.insert({"thirdtype", "Label1"});
            // The rules need three types. On the way down the boxes the third is still empty and
            // nothing happens yet; once it is set, each new pick in the first or second box runs
            // the rules again.
            if (!text("firsttype").isEmpty() && !text("secondtype").isEmpty() &&
                !text("thirdtype").isEmpty())
                applyRules();
        } else if (box == "thirdtype") {
            if (mutation == Mutation::barClearedByTypePick)
                progress = 0;
            // No test for empty texts is needed here: thirdtype is shown only after a pick in
            // secondtype, which in turn is shown only after one in firsttype.
            applyRules();
            shown.insert({"wanted", "calc", "wantedeq", "lblwantedeq", "Progress"});
            shown.insert(statNames.begin(), statNames.end());
        }
    }

    // Disabling a box also removes its tick, while enabling one leaves the tick as it was. Under
    // enablingClearsTick a box that was enabled already loses its tick too, each time the rules
    // run.
    void allow(Stat stat, bool on)
    {
        const auto i = static_cast<std::size_t>(stat);
        if (on && mutation == Mutation::enablingClearsTick)
            ticked[i] = false;
        enabled[i] = on;
        if (!on)
            ticked[i] = false;
    }

    // Works out the enabled boxes from the three types. avoid, crit and miss are not touched and
    // stay enabled. Three lucky charms give 5 enabled boxes (those three, eco and flight), one or
    // two lucky charms give 9, Pants or Shoes without a lucky charm give 8, and other types give
    // 7.
    void applyRules()
    {
        const QStringList chosen{text("firsttype"), text("secondtype"), text("thirdtype")};
        const auto any = [&](const QStringList& wanted) {
            return std::any_of(chosen.begin(), chosen.end(),
                               [&](const QString& t) { return wanted.contains(t); });
        };
        const bool allLucky = chosen.count(luckyCharm) == 3;

        allow(eco, any({luckyCharm}));
        // Set directly and not through allow(), which leaves the ticks alone. There is none to
        // clear: the rules have disabled both boxes by the time the stat boxes are first shown.
        enabled[less] = false;
        enabled[find] = false;
        allow(flight, any({"Pants", "Shoes", luckyCharm}));
        for (Stat s : {max, dmg, str, hit})
            allow(s, !allLucky);

        const QString kept = text("wantedeq");
        wantedEntries.clear();
        // Keeps each type once, in the order of the boxes: Pants, Shoes, Pants offers Pants, then
        // Shoes.
        for (const QString& t : chosen)
            if (!wantedEntries.contains(t))
                wantedEntries << t;
        // The wanted type is forgotten each time the rules run, even if the new list still offers
        // it.
        selected.remove("wantedeq");
        if (mutation == Mutation::wantedChoiceKept && wantedEntries.contains(kept))
            selected["wantedeq"] = kept;
    }

    // The percentage is the share of enabled boxes that are ticked times the share of types that
    // match the wanted one. With three lucky charms, that type wanted and 3 of the 5 boxes ticked,
    // it is 100 * 3 * 3 / (3 * 5) = 60.
    void calculate()
    {
        const auto enabledCount = std::count(enabled.begin(), enabled.end(), true);
        const auto liked = std::count(ticked.begin(), ticked.end(), true);
        const QString wanted = text("wantedeq");
        long long matches = 0;
        // Without a wanted type nothing matches, so the result is 0 however many boxes are ticked.
        for (const QString& box : typeBoxes)
            if (!wanted.isEmpty() && text(box) == wanted)
                ++matches;
        // Multiplying before dividing keeps the precision, and the integer division then drops the
        // fraction: 2 of 7 boxes ticked and one match give 200 / 21 = 9. The divisor cannot be 0,
        // as the rules leave at least 5 boxes enabled.
        progress = static_cast<int>(100 * liked * matches / (3 * enabledCount));
        messages.append({platform::MessageIcon::information, support::chanceMessage(progress)});
        lastCalculation = {static_cast<int>(enabledCount), static_cast<int>(matches)};
    }

    std::pair<int, int> lastCalculation{-1, -1}; // enabled boxes, type matches
};

// What the generated sequences went through, so that a generator gone blind
// to whole parts of the window does not pass unnoticed.
struct Coverage
{
    std::set<std::pair<int, int>> calculations;
    std::set<int> percentages;
    int announcements = 0;
};

// Draws until a roll fits what the window offers. About half of the actions are picks; clicks,
// calculations and announcements share the rest. Early on, when no stat box or calc is shown, a
// roll from 50 to 95 is drawn again. The loop ends because a roll of 96 or more returns whatever
// the state.
Action randomAction(const Model& model, QRandomGenerator& rng)
{
    QStringList pickable;
    for (const QString& box : listBoxes)
        if (model.canPick(box))
            pickable << box;
    QStringList clickable;
    for (const QString& name : statNames)
        if (model.applicable({Action::Kind::click, name, {}}))
            clickable << name;
    const bool canCalculate = model.applicable({Action::Kind::calculate, {}, {}});

    for (;;) {
        const quint32 roll = rng.bounded(100u);
        if (roll < 50 && !pickable.isEmpty()) {
            const QString box = pickable[rng.bounded(static_cast<int>(pickable.size()))];
            const QStringList offered = model.entries(box);
            // Types shared between the boxes, and three lucky charms above all,
            // decide the rules; plain chance seldom gets there.
            if (typeBoxes.contains(box)) {
                QStringList others = typeBoxes;
                others.removeOne(box);
                // Removing the box itself leaves two others, hence the bound of 2.
                const QString other = model.text(others[rng.bounded(2)]);
                const quint32 bias = rng.bounded(8u);
                // Two values in eight copy another box's type and two take the lucky charm. If the
                // other box is still empty, the first two fall through to the lucky charm as well,
                // so at least half of those picks take it. The remaining four choose evenly from
                // the whole list.
                if (bias < 2 && !other.isEmpty())
                    return {Action::Kind::pick, box, other};
                if (bias < 4)
                    return {Action::Kind::pick, box, luckyCharm};
            }
            return {Action::Kind::pick, box,
                    offered[rng.bounded(static_cast<int>(offered.size()))]};
        }
        if (roll < 80 && !clickable.isEmpty()) {
            // Leaning to ticks reaches "everything liked" as well as "nothing liked".
            QStringList unticked;
            for (const QString& name : clickable)
                if (!model.ticked[statIndex(name)])
                    unticked << name;
            // When something is unticked, half of the draws choose among the unticked boxes only;
            // otherwise any enabled box may be clicked, which can also remove a tick.
            const QStringList& from = !unticked.isEmpty() && rng.bounded(2u) ? unticked : clickable;
            return {Action::Kind::click, from[rng.bounded(static_cast<int>(from.size()))], {}};
        }
        if (roll < 96 && canCalculate)
            return {Action::Kind::calculate, {}, {}};
        if (roll >= 96)
            return {Action::Kind::announce, {}, {}};
    }
}

// The same seed gives the same actions, which lets report() name a seed instead of storing the
// sequence. The length is between 20 and 60.
Sequence randomSequence(quint32 seed, Coverage& coverage)
{
    QRandomGenerator rng(seed);
    // The plain model serves for sequences replayed under a mutation too. Mutations alter only the
    // bar, the ticks and the wanted choice, and applicable() reads none of these.
    Model model(Mutation::none);
    Sequence out;
    const int length = 20 + static_cast<int>(rng.bounded(41u));
    for (int i = 0; i < length; ++i) {
        const Action a = randomAction(model, rng);
        model.apply(a);
        out << a;
        // Recorded after apply(), so that lastCalculation and progress belong to this calculation
        // and not to the one before.
        if (a.kind == Action::Kind::calculate) {
            coverage.calculations.insert(model.lastCalculation);
            coverage.percentages.insert(model.progress);
        } else if (a.kind == Action::Kind::announce) {
            ++coverage.announcements;
        }
    }
    return out;
}

// check names what was compared, including the control. shrink() uses it to tell whether a shorter
// sequence still fails in the same way, so it must not contain values that vary from run to run.
struct Mismatch
{
    QString check;
    QString seen;
    QString expected;
};

// invalid means that the model could not take the actions in this order, so no window was opened
// for them.
struct Outcome
{
    enum class Result { passed, failed, invalid } result = Result::passed;
    qsizetype step = 0; // actions done when the window and the model parted
    Mismatch mismatch;
};

QString tickName(Qt::CheckState state)
{
    switch (state) {
    case Qt::Unchecked:
        return "unticked";
    case Qt::PartiallyChecked:
        return "partly ticked";
    case Qt::Checked:
        return "ticked";
    }
    return {};
}

QString quoted(const QStringList& list)
{
    return list.isEmpty() ? QString("(none)") : "'" + list.join("', '") + "'";
}

// One window together with the widgets the actions need, looked up once. Methods that act return
// nothing on success and otherwise a text saying what went wrong.
class Session final
{
    Q_DISABLE_COPY_MOVE(Session)

public:
    Session()
    {
        for (const QString& name : listBoxes)
            boxes[name] = window.box(name);
        for (std::size_t i = 0; i < statCount; ++i)
            stats[i] = window.stat(statNames[i]);
    }

    // As support::pick, a real pick through the drop-down, but a misbehaving
    // window is reported rather than failed on the spot, so the sequence can
    // still be shortened.
    std::optional<QString> pick(const QString& name, const QString& entry)
    {
        QComboBox* box = boxes[name];
        // A widget can be driven from code even when a user could not reach it, so this is checked
        // before the drop-down is opened.
        if (!box->isVisible() || !box->isEnabled())
            return name + " cannot be reached";
        const int row = box->findText(entry, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (row < 0)
            return name + " has no entry '" + entry + "'";
        box->showPopup();
        QAbstractItemView* view = box->view();
        if (!QTest::qWaitFor([view] { return view->isVisible(); }, 2000))
            return "the drop-down of " + name + " did not open";
        // The row is made current in the open list and confirmed with Return, so the choice
        // arrives as a key press in the list and not through a call on the box itself.
        view->setCurrentIndex(box->model()->index(row, box->modelColumn()));
        QTest::keyClick(view, Qt::Key_Return);
        if (!QTest::qWaitFor([view] { return !view->isVisible(); }, 2000))
            return "the drop-down of " + name + " did not close";
        return std::nullopt;
    }

    std::optional<QString> perform(const Action& a)
    {
        switch (a.kind) {
        case Action::Kind::pick:
            return pick(a.control, a.entry);
        case Action::Kind::click:
            return click(stats[statIndex(a.control)]);
        case Action::Kind::calculate:
            return click(calc);
        case Action::Kind::announce: {
            // As the menu does when the user chooses the command.
            if (!form().menuBar()->actions().value(0) ||
                !form().menuBar()->actions().first()->menu()->actions().contains(command) ||
                !command->isEnabled())
                return QString("Help > Developers next app cannot be reached");
            // trigger() opens no menu, so the tests above establish that the command is listed in
            // the first menu and enabled.
            command->trigger();
            return std::nullopt;
        }
        }
        return std::nullopt;
    }

    // Returns the first difference only, in a fixed order: visible controls, list boxes, stat
    // boxes, bar, messages. A fault that shows in several places is therefore reported under the
    // earliest one.
    std::optional<Mismatch> differs(const Model& model) const
    {
        const QStringList expectedShown(model.shown.begin(), model.shown.end());
        const QStringList seenShown = support::visibleControls(form());
        if (seenShown != expectedShown)
            return Mismatch{"controls shown", quoted(seenShown), quoted(expectedShown)};

        for (const QString& name : listBoxes) {
            const QComboBox* box = boxes[name];
            const bool expectEnabled = model.boxEnabled(name);
            if (box->isEnabled() != expectEnabled)
                return Mismatch{name + " enabled", box->isEnabled() ? "yes" : "no",
                                expectEnabled ? "yes" : "no"};
            if (support::entries(box) != model.entries(name))
                return Mismatch{"entries of " + name, quoted(support::entries(box)),
                                quoted(model.entries(name))};
            const QString expectText = model.text(name);
            // With nothing chosen, the box must have index -1 and an empty text. Both are
            // compared, so a text that does not belong to the current row is noticed too.
            const int expectIndex = expectText.isEmpty()
                                        ? -1
                                        : static_cast<int>(model.entries(name).indexOf(expectText));
            if (box->currentIndex() != expectIndex || box->currentText() != expectText)
                return Mismatch{
                    "selection of " + name,
                    quoted(box->currentIndex() < 0 ? QStringList{}
                                                   : QStringList{box->currentText()}),
                    quoted(expectText.isEmpty() ? QStringList{} : QStringList{expectText})};
        }

        for (std::size_t i = 0; i < statCount; ++i) {
            const QCheckBox* box = stats[i];
            if (box->isEnabled() != model.enabled[i])
                return Mismatch{statNames[i] + " enabled", box->isEnabled() ? "yes" : "no",
                                model.enabled[i] ? "yes" : "no"};
            // The full check state is compared and not just on or off, so a partly ticked box
            // counts as a difference.
            const Qt::CheckState expectTick = model.ticked[i] ? Qt::Checked : Qt::Unchecked;
            if (box->checkState() != expectTick)
                return Mismatch{"tick of " + statNames[i], tickName(box->checkState()),
                                tickName(expectTick)};
        }

        const float bar = progress->value();
        // An exact comparison is intended: the model holds whole numbers from 0 to 100, which a
        // float represents exactly, so a bar at 9.5 differs from an expected 9.
        if (bar != static_cast<float>(model.progress))
            return Mismatch{"value of Progress", QString::number(bar),
                            QString::number(model.progress)};

        const QList<support::Message> seen = window.messages();
        // The number is compared first, then only the last message. An action adds at most one
        // message to the model, and the earlier ones were compared after the steps that brought
        // them.
        if (seen.size() != model.messages.size())
            return Mismatch{"number of messages", QString::number(seen.size()),
                            QString::number(model.messages.size())};
        if (!seen.isEmpty()) {
            const support::Message& last = seen.last();
            const support::Message& expected = model.messages.last();
            // The model appends nothing but information messages, hence the fixed word for the
            // expected icon.
            if (last.icon != expected.icon)
                return Mismatch{"icon of the last message",
                                last.icon == platform::MessageIcon::information ? "information"
                                                                                : "warning",
                                "information"};
            if (last.text != expected.text)
                return Mismatch{"text of the last message", "\"" + last.text + "\"",
                                "\"" + expected.text + "\""};
        }
        return std::nullopt;
    }

private:
    std::optional<QString> click(QWidget* widget)
    {
        if (!widget->isVisible() || !widget->isEnabled())
            return widget->objectName() + " cannot be reached";
        support::click(widget);
        return std::nullopt;
    }

    const Form1& form() const { return window.form(); }

    // Must stay the first member: calc, progress and command below are initialised from it, and
    // members are initialised in the order they are declared.
    support::Window window; // shown and exposed, or the test has failed
    QHash<QString, QComboBox*> boxes;
    std::array<QCheckBox*, statCount> stats{};
    QPushButton* calc = form().findChild<QPushButton*>("calc");
    platform::ProgressBar* progress = window.progress();
    QAction* command = window.command("developersnextapp");
};

// Runs the actions on a model alone. Cutting can remove what a later action depends on: without
// the pick in firstq, firsttype is not shown and a pick there is impossible.
bool valid(const Sequence& actions, Mutation mutation)
{
    Model model(mutation);
    for (const Action& a : actions) {
        if (!model.applicable(a))
            return false;
        model.apply(a);
    }
    return true;
}

// Plays the actions on a fresh window and compares after each one.
Outcome replay(const Sequence& actions, Mutation mutation)
{
    Outcome out;
    // Checked before the Session exists, so an impossible candidate costs no window.
    if (!valid(actions, mutation)) {
        out.result = Outcome::Result::invalid;
        return out;
    }
    Session session;
    Model model(mutation);
    // step counts the actions up to and including the one that failed, so the first step actions
    // are enough to show the failure again.
    const auto failAt = [&](qsizetype step, Mismatch m) {
        out.result = Outcome::Result::failed;
        out.step = step;
        out.mismatch = std::move(m);
        return out;
    };
    // Step 0 stands for a window that differs before any action.
    if (auto m = session.differs(model))
        return failAt(0, *m);
    for (qsizetype i = 0; i < actions.size(); ++i) {
        // An action that could not be performed has the same check text whatever its kind, so
        // shrink() treats all such failures as one.
        if (auto error = session.perform(actions[i]))
            return failAt(i + 1, {"the action itself", *error, "done"});
        model.apply(actions[i]);
        if (auto m = session.differs(model))
            return failAt(i + 1, *m);
    }
    return out;
}

// Cuts the sequence down as long as the same check still fails: first by
// deleting chunks of halving size, then, until nothing helps any more, by
// deleting one or two actions or by moving a later pick into an earlier pick
// of the same box (deletions alone cannot undo "pick A, ..., pick A again").
std::pair<Sequence, Outcome> shrink(Sequence actions, Outcome failure, Mutation mutation)
{
    // What comes after the failing step was never played and can go at once.
    actions = actions.first(failure.step);
    // Accepts a candidate only if it fails with the same check. An invalid or passing one is
    // refused, and so is one that fails elsewhere, since it might show a different fault. On
    // success actions and failure are replaced together, cut to the step where the candidate
    // failed, which may be earlier than its end.
    const auto keeps = [&](const Sequence& candidate) {
        const Outcome o = replay(candidate, mutation);
        if (o.result != Outcome::Result::failed || o.mismatch.check != failure.mismatch.check)
            return false;
        actions = candidate.first(o.step);
        failure = o;
        return true;
    };

    // For 20 actions the chunks are 10, 5 and 2 long; single actions are left to the loop below.
    // After a successful cut start stays where it is, because the following actions have moved up
    // to it.
    for (qsizetype chunk = actions.size() / 2; chunk > 1; chunk /= 2) {
        for (qsizetype start = 0; start < actions.size();) {
            Sequence candidate = actions;
            candidate.remove(start, std::min(chunk, actions.size() - start));
            if (!keeps(candidate))
                start += chunk;
        }
    }

    // Each success ends both inner loops and starts again from the first action, as the indices no
    // longer fit the shorter list. The loop ends because an accepted candidate is shorter than the
    // sequence it replaces.
    for (bool changed = true; changed;) {
        changed = false;
        for (qsizetype i = 0; i < actions.size() && !changed; ++i) {
            Sequence without = actions;
            without.remove(i);
            changed = keeps(without);
            for (qsizetype j = i + 1; j < actions.size() && !changed; ++j) {
                Sequence candidate = actions;
                // The later action goes first, so that removing it does not shift index i.
                candidate.remove(j);
                candidate.remove(i);
                changed = keeps(candidate);
                // The test of changed must come first: after a success, keeps() has replaced
                // actions, and i and j may lie beyond its end.
                if (!changed && actions[i].kind == Action::Kind::pick &&
                    actions[j].kind == Action::Kind::pick &&
                    actions[i].control == actions[j].control) {
                    candidate = actions;
                    candidate[i].entry = actions[j].entry;
                    candidate.remove(j);
                    changed = keeps(candidate);
                }
            }
        }
    }
    return {actions, failure};
}

QString report(quint32 seed, qsizetype original, const Sequence& shortest, const Outcome& o,
               Mutation mutation)
{
    QString out = QString("seed %1: the window differs from the model after the shortest "
                          "sequence of %2 actions (cut down from the first %3):\n")
                      .arg(seed)
                      .arg(shortest.size())
                      .arg(original);
    // A model is run along with the list only so that describe() can tell a tick from an untick.
    Model model(mutation);
    for (qsizetype i = 0; i < shortest.size(); ++i) {
        out += QString("  %1. %2\n").arg(i + 1).arg(model.describe(shortest[i]));
        model.apply(shortest[i]);
    }
    // One call fills in all three texts at once, so a place marker inside a message's text is not
    // taken for one of this format's own.
    out += QString("%1: the window has %2, the model expects %3\n")
               .arg(o.mismatch.check, o.mismatch.seen, o.mismatch.expected);
    // Sequence number i uses the first seed plus i, so starting at this seed with a single
    // sequence repeats just the failing one.
    out += QString("replay: VANTOREL_MODEL_SEED=%1 VANTOREL_MODEL_SEQUENCES=1 tst_model "
                   "randomSequences")
               .arg(seed);
    return out;
}

// An unset or empty variable, a negative number or any other text that is not an unsigned number
// gives the fallback.
quint32 environmentNumber(const char* name, quint32 fallback)
{
    bool ok = false;
    const uint value = qEnvironmentVariable(name).toUInt(&ok);
    return ok ? value : fallback;
}

// Fixed, so that two runs without the environment variables play the same sequences.
const quint32 defaultSeed = 20240611;

// Every drop-down and every window asks the offscreen platform for a keyboard
// grab, a raise or size hints it cannot give; tens of thousands of those
// warnings would crowd out any other.
QtMessageHandler testlibHandler = nullptr;

void withoutPlatformWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg && text.startsWith("This plugin does not support "))
        return;
    testlibHandler(type, context, text);
}

} // namespace

class TestModel final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void randomSequences();
    void plantedFaultCutToShortestSequence_data();
    void plantedFaultCutToShortestSequence();
};

void TestModel::initTestCase()
{
    // The handler returned here is the one in place until now; the filter passes on to it whatever
    // it does not drop, and cleanupTestCase() puts it back.
    testlibHandler = qInstallMessageHandler(withoutPlatformWarnings);
}

void TestModel::cleanupTestCase()
{
    qInstallMessageHandler(testlibHandler);
}

void TestModel::randomSequences()
{
    const quint32 firstSeed = environmentNumber("VANTOREL_MODEL_SEED", defaultSeed);
    const quint32 sequences = environmentNumber("VANTOREL_MODEL_SEQUENCES", 600);
    Coverage coverage;
    qsizetype actions = 0;
    for (quint32 i = 0; i < sequences; ++i) {
        const quint32 seed = firstSeed + i;
        const Sequence sequence = randomSequence(seed, coverage);
        actions += sequence.size();
        const Outcome o = replay(sequence, Mutation::none);
        // The generator asks the same kind of model for each action, so an invalid sequence here
        // would mean that generating and replaying no longer agree.
        QVERIFY(o.result != Outcome::Result::invalid);
        if (o.result == Outcome::Result::failed) {
            const auto [shortest, failure] = shrink(sequence, o, Mutation::none);
            // QFAIL leaves the function, so the first failing seed ends the run.
            QFAIL(qPrintable(report(seed, o.step, shortest, failure, Mutation::none)));
        }
    }
    qInfo("%u sequences, %lld actions", sequences, static_cast<long long>(actions));

    if (sequences < 500)
        return; // a replay of a few seeds cannot be expected to go everywhere
    // Only pairs that can occur are listed. Five enabled boxes mean three lucky charms, so either
    // all three types match or none does. Nine mean one or two lucky charms among the types, which
    // rules out three matches.
    for (const auto& calculation : std::set<std::pair<int, int>>{
             {5, 0}, {5, 3}, {7, 0}, {7, 1}, {7, 2}, {7, 3}, {8, 2}, {8, 3}, {9, 1}, {9, 2}})
        QVERIFY2(coverage.calculations.count(calculation),
                 qPrintable(QString("never calculated with %1 enabled boxes and %2 matches")
                                .arg(calculation.first)
                                .arg(calculation.second)));
    // Needs each enabled box ticked and three matches, for example 100 * 5 * 3 / (3 * 5).
    QVERIFY(coverage.percentages.count(100));
    QVERIFY(coverage.announcements > 0);
}

// The lengths are exact. The bar, for instance, needs a tick and a matching wanted type before
// calculating, or it would be 0 anyway and clearing it would not show. If the window comes to need
// more or fewer steps to show its controls, these numbers change with it.
void TestModel::plantedFaultCutToShortestSequence_data()
{
    QTest::addColumn<Mutation>("mutation");
    QTest::addColumn<QString>("check");
    QTest::addColumn<int>("shortest");

    // quality, three types, a tick, a wanted type, calculate, then a type pick
    QTest::newRow("bar cleared by a type pick")
        << Mutation::barClearedByTypePick << "value of Progress" << 8;
    // quality, three types, a tick of a box the rules enable, another type pick
    QTest::newRow("enabling clears the tick") << Mutation::enablingClearsTick << "tick of " << 6;
    // quality, three types, a wanted type, another type pick that still offers it
    QTest::newRow("wanted choice kept")
        << Mutation::wantedChoiceKept << "selection of wantedeq" << 6;
}

// Searches up to 200 seeds for the first sequence that exposes the fault, and judges the cut by
// that one alone.
void TestModel::plantedFaultCutToShortestSequence()
{
    QFETCH(Mutation, mutation);
    QFETCH(QString, check);
    QFETCH(int, shortest);

    Coverage unused;
    for (quint32 seed = defaultSeed; seed < defaultSeed + 200; ++seed) {
        const Sequence sequence = randomSequence(seed, unused);
        const Outcome o = replay(sequence, mutation);
        if (o.result != Outcome::Result::failed)
            continue;
        const auto [cut, failure] = shrink(sequence, o, mutation);
        const QString text = report(seed, o.step, cut, failure, mutation);
        // Compared as a prefix, because which box loses its tick depends on the seed.
        QVERIFY2(failure.mismatch.check.startsWith(check), qPrintable(text));
        QVERIFY2(cut.size() == shortest, qPrintable(text));
        return;
    }
    QFAIL("the planted fault was never found");
}

// The class with Q_OBJECT is defined in this source file and not in a header, so its moc output
// has to be included here.
QTEST_MAIN(TestModel)
#include "tst_model.moc"
