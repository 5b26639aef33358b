#pragma once
// The application's check for a disc writer, before a backup or a CD order.

// True when the disc recorder found a writable drive; otherwise tells the user
// (the backup's text or the CD order's) in the message box and gives false.
bool CheckDiscRecorder(bool forBackup);
