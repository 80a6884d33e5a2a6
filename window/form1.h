#pragma once

// The program's one window.
//
// A pick in a list box reaches one of the *Click handlers below (they answer
// QComboBox::activated, so the program's own changes to a box never run
// them). The quality pick copies the quality into the two locked boxes; the
// type picks reveal the window stage by stage and, once all three types are
// chosen, run applyrules(), which asks the merge rules in rules/ what the
// three types allow and sets the stat boxes and the wanted-type box from the
// answer. calcClick() counts what the boxes show and hands the counts to the
// chance arithmetic in rules/. The Help commands live in help/.
//
// The window's layout, captions and tab order are in form1.ui; the lists'
// entries and the stat boxes' captions come from the catalogue in rules/.

#include <chrono>
#include <cstdint>
#include <memory>

#include <QMainWindow>

#include "platform/messagebox.h"

namespace Ui {
class Form1;
}
namespace help {
class UpdateCheck;
struct UpdatePages;
} // namespace help
class QCheckBox;

class Form1 final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Form1)

public:
    explicit Form1(QWidget* parent = nullptr);
    // Tests point the update check at a page of their own.
    Form1(const help::UpdatePages& pages, QWidget* parent = nullptr);
    ~Form1() override;

    // Tests put a recorder here; by default messages are real modal boxes.
    void setMessagePresenter(platform::MessagePresenter presenter);
    // For tests, which cannot wait the update check's 15 seconds.
    void setUpdateBound(std::chrono::milliseconds bound);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void firstqClick();
    void firsttypeClick();
    void secondtypeClick();
    void thirdtypeClick();
    void calcClick();
    void lookforupdatesClick();
    void developersnextappClick();

    bool alltypeschosen() const;
    void applyrules();
    QCheckBox* statbox(std::size_t index) const;
    void present(platform::MessageIcon icon, const QString& text) const;

    std::unique_ptr<Ui::Form1> ui;
    platform::MessagePresenter m_presenter;
    std::unique_ptr<help::UpdateCheck> m_updatecheck;

    // The figures of the last calculation.
    std::int16_t likedstats = 0;
    std::int16_t enabledstats = 0;
    std::int16_t typematches = 0;
    double typeratio = 0.0;
    std::int16_t chance = 0;
    double statratio = 0.0;
};
