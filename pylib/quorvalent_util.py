"""Helpers the program calls to show and edit files and open web addresses
with the programs the [external] settings name, or the desktop's defaults.

A helper that cannot do its work raises OSError whose strerror (and str())
says in words what was missing and which setting supplies it; its errno is
None, the program's error numbers being no errno."""

import os

import quorvalent_api as api


def _setting(key):
    return api.settings_get(api.app_settings(), "external", key) or ""


def _failure(text):
    error = OSError(text)
    error.strerror = text
    return error


def _arguments(command_line, argument):
    """The command line's arguments with the argument in place of its "%1"
    placeholders, or after them."""
    args = api.cmdline_split(command_line)
    if any("%1" in arg for arg in args):
        return [arg.replace("%1", argument) for arg in args]
    return args + [argument]


def _run(command_line, argument, setting, configured):
    """Runs a command line for the argument; returns the command line run.
    `setting` names what supplies a program: the one that did (configured)
    or the one that would."""
    args = _arguments(command_line, argument)
    line = api.cmdline_quote(args, False)
    error = api.shell_execute(args[0], api.cmdline_quote(args[1:], False), "", "", None, -1)
    if not error:
        return line
    if not configured:
        raise _failure(api.open_failure_text(argument, error, setting))
    raise _failure("{} It ran {}, the {} setting in the [external] section of your "
                   "configuration.".format(api.open_failure_text(argument, error, ""), line,
                                           setting))


def _open(target, parameters, verb, setting):
    """Opens the target as the desktop does; returns it."""
    error = api.shell_execute(target, parameters, "", verb, None, -1)
    if error:
        raise _failure(api.open_failure_text(target, error, setting))
    return target


def open_file(file, parameters=""):
    """Starts what the file stands for as shell_execute does (a program or a
    desktop entry runs with the parameters, a document opens in its
    application); returns the file."""
    return _open(file, parameters, "", "")


def explore_file(file):
    """Shows a file in the configured file explorer, else opens its folder
    (a folder itself) with the desktop's file manager."""
    explorer = _setting("file_explorer")
    if explorer:
        return _run(explorer, file, "file_explorer", True)
    folder = file if os.path.isdir(file) else os.path.dirname(file) or file
    return _open(folder, "", "", "file_explorer")


def edit_file(file):
    """Opens a file in the configured editor, else in the desktop's (the
    editor of $VISUAL, else $EDITOR, in a terminal emulator; else the program
    the desktop opens it with)."""
    editor = _setting("editor")
    if editor:
        return _run(editor, file, "editor", True)
    return _open(file, "", "edit", "editor")


def web_browser_command(url, execute=False):
    """The command line that opens the address in the configured web
    browser (the desktop's handler of the address when none is set); with
    execute, runs it."""
    browser = _setting("web_browser")
    handler = browser or api.shell_url_scheme_to_command(url)[0]
    if not handler:
        # The desktop's opener, as shell_execute starts it for an address.
        if execute:
            _open(url, "", "", "web_browser")
        return api.cmdline_quote(["xdg-open", url], False)
    if not execute:
        return api.cmdline_quote(_arguments(handler, url), False)
    return _run(handler, url, "web_browser", bool(browser))
