#include "driver.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>

#include "qtry.h"
#include "window/form1.h"

namespace support {

void pick(QComboBox* box, const QString& text)
{
    QVERIFY2(box->isVisible() && box->isEnabled(), qPrintable(box->objectName()));
    const int row = box->findText(text);
    QVERIFY2(row >= 0, qPrintable(box->objectName() + QLatin1String(": no entry ") + text));
    box->showPopup();
    QAbstractItemView* view = box->view();
    SUPPORT_QTRY(QTRY_VERIFY(view->isVisible()));
    view->setCurrentIndex(box->model()->index(row, box->modelColumn()));
    QTest::keyClick(view, Qt::Key_Return);
    SUPPORT_QTRY(QTRY_VERIFY(!view->isVisible()));
    QCOMPARE(box->currentText(), text);
}

void click(QWidget* widget)
{
    QVERIFY2(widget->isVisible() && widget->isEnabled(), qPrintable(widget->objectName()));
    // A check box reacts only over its indicator and label, so the click lands near the left edge,
    // not in a possibly empty middle.
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(8, widget->height() / 2));
}

QStringList entries(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

QStringList visibleControls(const Form1& form)
{
    const QWidget* client = form.centralWidget();
    QStringList names;
    for (const QWidget* w : client->findChildren<QWidget*>()) {
        // Unnamed widgets and Qt's internal qt_ children are parts of other controls.
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        // Seen only when inside the client area and shown all the way up.
        const QRect onClient(w->mapTo(client, QPoint(0, 0)), w->size());
        if (w->isVisibleTo(client) && client->rect().intersects(onClient))
            names << w->objectName();
    }
    names.sort();
    return names;
}

} // namespace support
