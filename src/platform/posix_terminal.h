// The sysop's terminal as a POSIX run borrows it: the keyboard's modes, the cursor, job control
// and the signals that end or stop a run, so that the terminal is always handed back as it was.
#pragma once

namespace corvwait::posix_terminal {

/// What the run wants of the keyboard at a moment of the run.
enum class KeyboardMode {
  kShell,     ///< As the sysop had it.
  kUnechoed,  ///< Lines as before, typed keys not echoed: the screen's run.
  kPause,     ///< Single keys, not echoed, reads never waiting: the pause.
  kKeyWait,   ///< Single keys, not echoed, a read waiting for one: the failure path's key wait.
};

/// Ignores SIGPIPE and SIGXFSZ (writes report them) and SIGTTIN (a read from the background
/// fails instead of stopping the run), and installs the handlers that give the terminal back
/// on every signal whose default is to end the run and on job-control stops; a signal ignored
/// when the run starts stays ignored.
void installSignalHandling();

/// Holds back (held) or lets through again the signals from outside that end or stop the run
/// (and SIGCONT, whose handler writes to the terminal); one that came meanwhile is delivered
/// when they are let through. The run's own faults (SIGSEGV, SIGABRT...) are never held.
void holdOutsideSignals(bool held);

/// Whether standard input is a terminal and the run is in its foreground process group: only
/// then does the keyboard count as a terminal. Asked anew each time (fg and bg move a run).
bool keyboardInForeground();

/// Marks the screen as drawn on the terminal (the console has hidden the cursor) or no longer
/// (the console has reset the colours and shown the cursor). While it is held, typed keys are
/// not echoed whenever the keyboard counts as a terminal; a signal shows the cursor again.
void holdScreen(bool held);

/// The keyboard mode wanted from now on; made so at once when the keyboard counts as a
/// terminal. Returns the mode wanted before, to go back to it.
KeyboardMode wantKeyboardMode(KeyboardMode mode);

/// Takes the terminal again, as SIGCONT's handler does, when the run is in the foreground and
/// does not have it: a shell's fg of a job running in the background sends no SIGCONT.
void retakeInForeground();

/// Hands the terminal back at the end of the run: the keyboard as the sysop had it and, when
/// the screen is still held, the colours reset and the cursor shown.
void giveBack();

}  // namespace corvwait::posix_terminal
