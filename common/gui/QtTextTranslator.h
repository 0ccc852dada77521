#pragma once

#include <QHash>
#include <QReadWriteLock>
#include <QStringList>
#include <QTranslator>

namespace kestrin {

class LocVesk;

// Qt's own texts on what the programs show (box buttons under every desktop's theme, the file
// dialog with its questions and menus, the input box, the menus of a line edit, a text box and a
// scroll bar) in the language of the program's localization, so that the language menu decides,
// not the locale: "Native" gives Qt's English. The translations are phrases of the language
// database like every other text.
//
// Qt asks from any thread (a file dialog names file kinds on a worker thread): the phrases are
// copied from the localization on the UI thread whenever it opened or closed a language, and
// read under a lock.
class QtTextTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }

    // Qt's English texts this translator answers for.
    static QStringList englishTexts();
    // The phrase of the language database for one of them: line breaks written as marks.
    static QString phraseOf(const QString& englishText);

private:
    void takePhrasesIfChanged() const;

    mutable QReadWriteLock m_lock;
    mutable QHash<QString, QString> m_translations; // key of context and English text -> text shown
    // What the copy was taken from: the localization, its state, its width test.
    mutable const LocVesk* m_source = nullptr;
    mutable quint64 m_sourceState = 0;
    mutable bool m_sourceWidthTest = false;
    mutable bool m_taken = false;
    mutable bool m_taking = false;
};

// Makes Qt's own texts follow the language of the program's installed localization
// (installTranslation); once per process, by each program at its start.
void installQtTextTranslation();

} // namespace kestrin
