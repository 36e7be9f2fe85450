// Breaks the layering rule on purpose: the layering check must name this file.
#  include "../app/MainWindow.h"
#include "pantomat/limits.h"  // allowed
// #include "views/ViewController.h" is only a comment, but the check reads include lines alone
