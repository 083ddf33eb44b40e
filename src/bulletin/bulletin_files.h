// The bulletin files: opened, locked, written through a buffer, unlocked and closed.
#pragma once
