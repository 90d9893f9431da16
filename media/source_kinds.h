// The kinds of source files the open dialog offers, as one pattern list: what a file
// dropped on the window may be.
#pragma once

#include <string>

// Every pattern of a file-dialog filter string ("description|*.a;*.b|...||"), each once
// and in order of first appearance, joined by ';'. The catch-all "*.*" is left out: it
// lets the dialog show any file, it names no kind.
std::string FilterPatterns(const std::string& filter);
