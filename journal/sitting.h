#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <vector>

namespace kv {

// One question of a sitting, in the order it was asked.
struct AnswerRecord
{
    QString question;
    QStringList answers;  // the four answers in the order they were shown
    int chosen = -1;      // index into answers; -1 when not answered (time ran out, not reached)
    int right = -1;       // index into answers of the right one
    bool correct = false;
    double seconds = 0;   // time the question was on screen
};

// A moment the exam lost hold of the keyboard, pointer or focus.
struct IntegrityNote
{
    QDateTime at; // UTC
    double seconds = 0;
    QString text;
};

struct SectionRef
{
    QByteArray id;
    QString subject; // the parent's name; empty for a top-level section
    QString section;
};

enum class SittingMode { ControlWork, Game };

// What a control work or a game leaves for the journal. The window that ran it fills the
// answers, counts and times; the shell adds the pupil and the sections; the journal adds the
// id, host, account and the control work's mark.
struct SittingRecord
{
    QUuid id;
    SittingMode mode = SittingMode::ControlWork;
    QString pupil;
    QString className;
    QString host;
    QString account;
    QDateTime started;  // UTC
    QDateTime finished; // UTC
    std::vector<SectionRef> sections;
    QString timeAllowed; // the exam time as the bank gives it ("00.25.00"); empty in the game
    int questionCount = 0; // control work: questions the exam set; game: questions asked
    int rightCount = 0;
    int percent = 0;
    int mark = 0;   // control work: by the journal's thresholds; game: the grade shown
    int rungs = 0;  // game: rungs climbed
    bool timedOut = false;
    // Cut off before its end (the program killed, the game left): the answers given so far,
    // the questions after them not reached. The journal recomputes its totals.
    bool interrupted = false;
    std::vector<IntegrityNote> integrity;
    std::vector<AnswerRecord> answers;

    // What the journal notes on its side; never read from a file a pupil could write.
    bool late = false;     // sent from an outbox, not when it finished
    bool unlisted = false; // the class has a list of pupils and this name is not on it
    // Scored by the journal's server rather than on the pupil's computer.
    bool scoredOnServer = false;
    bool withCode = false; // the pupil signed in with a code
    QString clientAddress; // as the server saw the pupil's computer; empty when not scored there
};

} // namespace kv
