// The kinds of source files the program takes, in one list: the open dialog's filter is
// made from it, and a file dropped on the window must be of one of its kinds.
#pragma once

#include <string>

// The open dialog's filter string ("description|*.a;*.b|...||"). The first filter lists
// every kind, and its description names each extension its pattern matches; one filter
// per kind follows, then all files.
std::string SourceFilter();

// Every pattern of a file-dialog filter string ("description|*.a;*.b|...||"), each once
// and in order of first appearance, joined by ';'. The catch-all "*.*" is left out: it
// lets the dialog show any file, it names no kind.
std::string FilterPatterns(const std::string& filter);
