/*
 * Provides the base import window, which subclasses fill with their source. ShowImport has the
 * subclass load its source and opens the window only when that source is Ready; in unattended mode
 * a timer presses Start once the window runs. btnGo_Click wraps prepareRun and importEntries in an
 * ImportRun transaction, then records an ImportResult and reports the counts. While a run (m_run)
 * or a source read (m_reading) is going on, the window is busy: Start does nothing, and Escape or
 * the close box only leave flags. escapeConfirmed and showEntry act on those flags at the
 * subclass's polls.
 */
#include "ImportDialog.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/Log.h"
#include "common/MessageBox.h"
#include "common/Shell.h"
#include "common/gui/TranslateForm.h"
#include "common/gui/WindowFunctions.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <atomic>
#include <cstdio>
#include <exception>
#include <limits>

namespace kestrin::contacts {

namespace {

template <class Widget>
Widget* named(Widget* widget, const char* name)
{
    // The name is set on construction and the widget returned, so creating, naming and placing a
    // control fit in one expression.
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

void printToStderr(const QString& text)
{
    // Empty text prints nothing, so a run without rejections adds no blank lines to stderr.
    if (text.isEmpty())
        return;
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

ImportDialog::ImportDialog(QSqlDatabase db, bool autoImport, const ImportWindowTraits& traits, QWidget* owner)
    : QDialog(owner)
    , m_db(std::move(db))
    , m_autoImport(autoImport)
    , m_traits(traits)
{
    setObjectName(traits.objectName);
    setWindowTitle(traits.caption);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    auto* layout = new QVBoxLayout(this);
    // The window takes its layout's fixed size, so rows a subclass adds later to sourceRows()
    // resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_sourceRows = new QFormLayout;
    layout->addLayout(m_sourceRows);
    // Without compare traits m_cmbCompare stays null, which loadOptions, chosenOptions and
    // btnGo_Click each check.
    if (traits.hasCompare) {
        m_cmbCompare = named(new QComboBox(this), "cmbCompare");
        m_sourceRows->addRow(named(new QLabel(QStringLiteral("Compare"), this), "lblCompare"), m_cmbCompare);
    }

    auto* updateRow = new QHBoxLayout;
    m_cbUpdateExisting = named(new QCheckBox(this), "cbUpdateExisting");
    m_Label2 = named(new QLabel(QStringLiteral("Update existing"), this), "Label2");
    // Label2 is a separate buddy label rather than checkbox text, so coupleCheckBoxes can disable
    // it along with the box.
    m_Label2->setBuddy(m_cbUpdateExisting);
    updateRow->addWidget(m_cbUpdateExisting);
    updateRow->addWidget(m_Label2, 1);
    layout->addLayout(updateRow);
    m_cbEmptyFirst = named(new QCheckBox(QStringLiteral("Delete all before import"), this), "cbEmptyFirst");
    layout->addWidget(m_cbEmptyFirst);

    m_lblAct = named(new QLabel(this), "lblAct");
    m_lblAct->setAlignment(Qt::AlignCenter);
    // Plain text, because captions of source entries are shown here as they come.
    m_lblAct->setTextFormat(Qt::PlainText);
    m_lblAct->hide();
    layout->addWidget(m_lblAct);
    m_pbProgress = named(new QProgressBar(this), "pbProgress");
    m_pbProgress->hide();
    layout->addWidget(m_pbProgress);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_btnGo = named(new QPushButton(QStringLiteral("&Start"), this), "btnGo");
    m_btnGo->setDefault(true);
    m_btnCancel = named(new QPushButton(QStringLiteral("&Cancel"), this), "btnCancel");
    buttons->addWidget(m_btnGo);
    buttons->addWidget(m_btnCancel);
    layout->addLayout(buttons);

    m_tmrAutoStart.setObjectName(QStringLiteral("tmrAutoStart"));
    m_tmrAutoStart.setSingleShot(true);
    // A single 500 ms shot, started only for unattended runs in ShowImport, so Start is pressed
    // after exec has shown the window.
    m_tmrAutoStart.setInterval(500);
    connect(&m_tmrAutoStart, &QTimer::timeout, this, &ImportDialog::btnGo_Click);
    connect(m_btnGo, &QPushButton::clicked, this, &ImportDialog::btnGo_Click);
    connect(m_btnCancel, &QPushButton::clicked, this, &ImportDialog::reject);
    // clicked fires only on user clicks; loadOptions calls coupleCheckBoxes itself after setting
    // the boxes.
    connect(m_cbEmptyFirst, &QCheckBox::clicked, this, &ImportDialog::coupleCheckBoxes);
}

ImportDialog::~ImportDialog() = default;

ImportResult ImportDialog::ShowImport()
{
    TranslateForm(*this);
    SetTahomaFont(this);
    // The default makes a throw from loadSource end as Unreadable.
    SourceState source = SourceState::Unreadable;
    try {
        source = loadSource();
    } catch (const std::exception&) {
        // A window that cannot load does not open without a word; an unattended run says why.
        if (m_autoImport) {
            const ErrorInfo caught = caughtError();
            RaiseError(QString(), &caught);
        }
    }
    if (source != SourceState::Ready) {
        hide(); // shown while its source was read
        // Missing gives NotSetUp; Unreadable, or a throw, gives Unreadable.
        return source == SourceState::Missing ? ImportResult::NotSetUp : ImportResult::Unreadable;
    }
    // Closed stays the result unless btnGo_Click records another before exec returns.
    m_result = ImportResult::Closed;
    if (m_autoImport)
        m_tmrAutoStart.start();
    exec();
    return m_result;
}

void ImportDialog::loadOptions()
{
    const ImportOptions options = ImportOptions::read();
    m_cbUpdateExisting->setChecked(options.Update);
    m_cbEmptyFirst->setChecked(options.DelAl);
    if (m_cmbCompare) {
        // For example, a stored UniqueKey of 4 with four items (0 to 3) throws, and ShowImport
        // then ends as Unreadable.
        if (options.UniqueKey < 0 || options.UniqueKey >= m_cmbCompare->count())
            throw Error(380, QStringLiteral("Invalid property value"));
        m_cmbCompare->setCurrentIndex(options.UniqueKey);
    }
    coupleCheckBoxes();
}

void ImportDialog::readWhileShown(const std::function<void(const ReportRead&)>& read)
{
    // The worker writes these through report while the timer reads them on the GUI thread, hence
    // the atomics.
    std::atomic<qint64> bytesRead = 0;
    std::atomic<qint64> size = 0;
    const ReportRead report = [&](qint64 readNow, qint64 sizeNow) {
        size = sizeNow;
        bytesRead = readNow;
    };
    // Written only by the worker and read only after wait(), so no lock is needed.
    std::exception_ptr failure;
    const std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            read(report);
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    QEventLoop finished;
    // The signal comes from the worker thread and is queued, so a read that ends before exec
    // starts still quits the loop.
    connect(worker.get(), &QThread::finished, &finished, &QEventLoop::quit);
    QTimer tick;
    tick.setInterval(50);
    connect(&tick, &QTimer::timeout, this, [&] { showRead(bytesRead, size); });

    // m_reading makes busy() true, so Start, Escape and the close box do nothing until the read
    // ends.
    m_reading = true;
    m_btnGo->setEnabled(false);
    m_pbProgress->setRange(0, 0); // busy until the size is known
    m_pbProgress->show();
    m_lblAct->show();
    // The nested loop keeps the window painting; application modality keeps other windows from
    // taking input meanwhile.
    setWindowModality(Qt::ApplicationModal);
    show();
    tick.start();
    worker->start();
    finished.exec();
    // Waiting ensures the thread has fully ended before report, the lambda and failure go out of
    // scope.
    worker->wait();
    tick.stop();
    showRead(bytesRead, size);
    m_reading = false;
    m_btnGo->setEnabled(true);
    m_pbProgress->hide();
    m_lblAct->clear();
    m_lblAct->hide();
    // The read's exception surfaces on the GUI thread only after the controls are restored.
    if (failure)
        std::rethrow_exception(failure);
}

void ImportDialog::showRead(qint64 read, qint64 size)
{
    const QLocale locale;
    // With the size unknown, the bar stays busy and the label shows only the bytes read.
    if (size <= 0) {
        m_pbProgress->setRange(0, 0);
        m_lblAct->setText(locale.formattedDataSize(read));
        return;
    }
    // The bar counts bytes; a source over 2 GiB in larger units.
    const qint64 unit = size / std::numeric_limits<int>::max() + 1;
    m_pbProgress->setRange(0, int(size / unit));
    // Clamping to size keeps the value within the range when more is read than the size announced.
    m_pbProgress->setValue(int(std::min(read, size) / unit));
    m_lblAct->setText(locale.formattedDataSize(read) + QStringLiteral(" / ") + locale.formattedDataSize(size));
}

void ImportDialog::coupleCheckBoxes()
{
    const bool emptyFirst = m_cbEmptyFirst->isChecked();
    // Only windows with this trait clear Update; the others keep its state but disable it.
    if (emptyFirst && m_traits.emptyFirstUnchecksUpdate)
        m_cbUpdateExisting->setChecked(false);
    m_cbUpdateExisting->setEnabled(!emptyFirst);
    m_Label2->setEnabled(!emptyFirst);
}

ImportOptions ImportDialog::chosenOptions() const
{
    ImportOptions options;
    // currentIndex is -1 for an empty combo; max maps that to 0.
    options.UniqueKey = m_cmbCompare ? std::max(0, m_cmbCompare->currentIndex()) : 0;
    options.Update = m_cbUpdateExisting->isChecked();
    options.DelAl = m_cbEmptyFirst->isChecked();
    return options;
}

void ImportDialog::btnGo_Click()
{
    // showEntry processes events during a run, so the timer or another click could otherwise start
    // a second run inside the first.
    if (busy())
        return;
    m_tmrAutoStart.stop();
    m_btnCancel->hide();
    m_btnGo->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_escapePending = m_closeRequested = m_stopRequested = false;

    const ImportOptions options = chosenOptions();
    m_run = std::make_unique<ImportRun>(m_db, options,
                                        m_cmbCompare ? CompareMode(options.UniqueKey) : CompareMode::Key);
    m_pbProgress->setRange(0, 1);
    m_pbProgress->setValue(0);
    m_pbProgress->show();
    m_lblAct->show();
    try {
        m_run->begin();
        // At least 1, so a source with no entries does not turn the bar into a busy indicator.
        m_pbProgress->setMaximum(std::max(prepareRun(), 1));
        importEntries();
        m_run->commit();
    } catch (const std::exception&) {
        // The table stays as it was: the delete-all and every entry go with the transaction.
        const ErrorInfo caught = caughtError();
        // A failing rollback is swallowed, so the error that broke the run is the one reported.
        try {
            m_run->rollback();
        } catch (const std::exception&) {
        }
        // Dropping the run first makes busy() false, so the done() below closes the window.
        m_run.reset();
        m_result = ImportResult::Undone;
        QApplication::restoreOverrideCursor();
        RaiseError(QString(), &caught);
        emit contactsChanged();
        done(Rejected);
        return;
    }
    // Moving the run out ends busy() before the result box; the run is destroyed when the method
    // returns.
    const std::unique_ptr<ImportRun> finished = std::move(m_run);
    // A kept run with any rejected entry counts as Rejected rather than Imported.
    m_result = finished->errorCount() > 0 ? ImportResult::Rejected : ImportResult::Imported;
    // Options are saved only after a commit; the compare index only where the window has the
    // combo.
    options.write(m_traits.hasCompare);
    emit contactsChanged();
    QApplication::restoreOverrideCursor();
    m_btnGo->setEnabled(true);
    reportResult(*finished);
    finishRun();
}

void ImportDialog::reportResult(const ImportRun& run)
{
    if (m_autoImport) {
        LogToProtocolFile(translated(m_traits.autoImportLogText, {QString::number(run.importedCount())}));
        // An unattended run is never silent about what it left out.
        printToStderr(run.resultText());
        printToStderr(run.details());
        return;
    }
    MessageBoxRequest request;
    request.text = run.resultText();
    request.style = vbOKOnly | vbInformation;
    request.details = run.details();
    request.owner = this;
    showMessageBox(request);
}

void ImportDialog::finishRun()
{
    m_pbProgress->hide();
    m_lblAct->clear();
    // The window stays open for another run only if its traits allow it, the close box was not
    // confirmed and the run is not unattended.
    if (m_traits.closesAfterRun || m_closeRequested || m_autoImport) {
        m_lblAct->hide();
        done(Accepted);
    }
}

bool ImportDialog::showEntry(const QString& caption)
{
    // Clamped, so entries beyond the count from prepareRun leave the bar full instead of
    // overflowing.
    m_pbProgress->setValue(std::min(m_pbProgress->value() + 1, m_pbProgress->maximum()));
    m_lblAct->setText(caption);
    // This is where Escape and the close box reach reject and closeEvent during a run.
    QCoreApplication::processEvents();
    return !m_stopRequested;
}

bool ImportDialog::escapeConfirmed()
{
    if (!m_escapePending)
        return false;
    m_escapePending = false;
    const bool yes =
        MsgBox(translated(QStringLiteral("Really cancel current operation?")), vbYesNo | vbQuestion) == vbYes;
    // Yes after the close box stops the whole run. No clears the close request, so finishRun keeps
    // the window open.
    if (yes && m_closeRequested)
        m_stopRequested = true;
    else if (!yes)
        m_closeRequested = false;
    return yes;
}

void ImportDialog::reject()
{
    // A running import is never closed under its loop: Escape asks at the next poll instead.
    // A read of the source cannot be stopped; it is waited for.
    if (busy()) {
        // A read of the source (m_run null) and non-cancellable windows ignore Escape entirely.
        if (m_run && m_traits.cancellable)
            m_escapePending = true;
        return;
    }
    QDialog::reject();
}

void ImportDialog::closeEvent(QCloseEvent* event)
{
    if (busy()) {
        event->ignore();
        if (m_run && m_traits.cancellable) {
            m_escapePending = true;
            // The close request makes a Yes stop the whole run and close the window after it.
            m_closeRequested = true;
        }
        return;
    }
    QDialog::closeEvent(event);
}

void ImportDialog::keyReleaseEvent(QKeyEvent* event)
{
    // F1 opens the window's support topic and is not passed on.
    if (event->key() == Qt::Key_F1) {
        OpenSupportPage(m_traits.supportTopic);
        return;
    }
    QDialog::keyReleaseEvent(event);
}

} // namespace kestrin::contacts
