"""Quorvalent's plugin API.

A plugin is a class derived from Plugin, defined in a script at the top of a
package; its methods named "on_" and a message name (on_start, on_catalog,
on_suggest, on_execute, on_activated, on_deactivated, on_events) receive the
program's messages. Items and actions are CatalogItem and CatalogAction
objects; every constructor and function takes positional arguments only.
"""

# What help(quorvalent) documents: the classes too, which come from the
# program's builtin module.
__all__ = [
    "Plugin",
    "CatalogAction",
    "CatalogItem",
    "name",
    "label",
    "version_tuple",
    "version_string",
    "arch",
    "computer_name",
    "user_name",
    "packages_list",
    "exe_path",
    "live_packages_dir",
    "installed_packages_dir",
    "user_config_dir",
    "packages_cache_dir",
    "should_terminate",
    "load_icon",
    "free_icon",
    "log",
    "hash_string",
    "fuzzy_score",
    "get_clipboard",
    "set_clipboard",
    "cmdline_split",
    "cmdline_quote",
    "file_attributes",
    "read_link",
    "scan_directory",
    "shell_execute",
    "shell_known_folder_path",
    "shell_resolve_exe_path",
    "shell_string_resource",
    "shell_url_scheme_to_command",
    "app_settings",
    "settings_load",
    "settings_sections",
    "settings_keys",
    "settings_has_section",
    "settings_has",
    "settings_get",
]

try:
    import quorvalent_api as _api
except ModuleNotFoundError as error:
    # A process that multiprocessing's spawn or forkserver method starts from
    # plugin code is a new Python process without the program, which imports
    # the plugin's script again for the function it runs: the script's
    # classes are defined there, and what would reach the program raises.
    if error.name != "quorvalent_api":
        raise

    def _outside(name):
        def unavailable(*args, **kwargs):
            raise RuntimeError("quorvalent.{}() is not available outside the program (in a "
                               "process started by spawn or forkserver)".format(name))
        unavailable.__name__ = unavailable.__qualname__ = name
        return unavailable

    def _outside_class(name):
        return type(name, (), {"__init__": _outside(name), "__module__": __name__})

    globals().update({name: _outside_class(name) if name[0].isupper() else _outside(name)
                      for name in __all__})
else:
    globals().update({name: getattr(_api, name) for name in __all__})
    del _api
