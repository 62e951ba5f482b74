// The program's entry (main thread): start-up, the message loop and shutdown. Returns the exit code.
#pragma once

int appMain(int argc, char** argv);
