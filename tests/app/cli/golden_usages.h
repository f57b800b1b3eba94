/*
 * Holds the exact usage screens of the command line as string constants, to be compared character
 * for character with printed output. One top-level screen lists six commands and the other lists
 * three, the same three that the test support header registers. The remaining screens cover single
 * commands, a command group and the built-in help. No text ends in a newline, so a comparison has
 * to account for one that the printing code adds.
 */
#pragma once

// The usage texts (without description) that the golden table expects.

inline const char* const kTopUsageBare =
    "Usage: ombrix <command> [arguments]\n"
    "\n"
    "Global options:\n"
    "-h, --help       Print this usage information.\n"
    "    --version    Print the Ombrix version.\n"
    "-o, --output     Output format.\n"
    "                 [text (default), json]\n"
    "\n"
    "-q, --quiet      Only print errors and the final summary.\n"
    "-v, --verbose    Print per-topic details and MQTT client logs.\n"
    "\n"
    "Available commands:\n"
    "  doc          Discover, check, export and import the topic documentation of a project.\n"
    "  projects     List and inspect saved projects.\n"
    "  record       Record topics into the recordings library or a file.\n"
    "  recordings   List, inspect, export, import, edit and compare recordings.\n"
    "  replay       Play a recording to a broker.\n"
    "  simulate     Run the simulation of a saved project.\n"
    "\n"
    "Run \"ombrix help <command>\" for more information about a command.";

// Each command shows only the first line of its description, so the "Stops on Ctrl+C." line of the
// record command must not appear here. The command texts start three columns after the longest
// name: "recordings" has 10 letters, so "record" is padded with 7 spaces.
inline const char* const kTopUsage =
    "Usage: ombrix <command> [arguments]\n"
    "\n"
    "Global options:\n"
    "-h, --help       Print this usage information.\n"
    "    --version    Print the Ombrix version.\n"
    "-o, --output     Output format.\n"
    "                 [text (default), json]\n"
    "\n"
    "-q, --quiet      Only print errors and the final summary.\n"
    "-v, --verbose    Print per-topic details and MQTT client logs.\n"
    "\n"
    "Available commands:\n"
    "  projects     List the saved projects.\n"
    "  record       Record MQTT traffic into a recording.\n"
    "  recordings   Work with recordings.\n"
    "\n"
    "Run \"ombrix help <command>\" for more information about a command.";

// The options from --host to --key are those that addBrokerOptions registers; duration, max-size
// and topic follow in the order of registration. The longest option, --client-id, sets the text
// column, so a longer one would shift each line. The default of --topic is printed on a line of
// its own.
inline const char* const kRecordUsage =
    "Usage: ombrix record [arguments]\n"
    "-h, --help         Print this usage information.\n"
    "    --host         Broker hostname or ws:// / wss:// URL instead of the one of the project.\n"
    "    --port         Broker port.\n"
    "    --client-id    Client id, by default the one of the project with -cli-<random> appended.\n"
    "    --username     User name. The password is read from OMBRIX_PASSWORD.\n"
    "    --[no-]tls     Use TLS, or --no-tls to turn it off.\n"
    "    --ca-cert      PEM file of a CA to trust in addition to the system ones.\n"
    "    --cert         PEM file of the client certificate.\n"
    "    --key          PEM file of the private key, by default read from the certificate file. The key password is read from OMBRIX_KEY_PASSWORD.\n"
    "-d, --duration     How long to record.\n"
    "    --max-size     Largest recording.\n"
    "-t, --topic        Topic filters.\n"
    "                   (defaults to #)\n"
    "\n"
    "Run \"ombrix help\" to see global options.";

// Subcommands are sorted by name: they are registered as list, show, boom but printed as boom,
// list, show.
inline const char* const kRecordingsUsage =
    "Usage: ombrix recordings <subcommand> [arguments]\n"
    "-h, --help    Print this usage information.\n"
    "\n"
    "Available subcommands:\n"
    "  boom   Fails.\n"
    "  list   List the recordings.\n"
    "  show   Show one recording.\n"
    "\n"
    "Run \"ombrix help\" to see global options.";

// The full command path appears in the first line, and --help is there although the command
// declares no options itself.
inline const char* const kListUsage =
    "Usage: ombrix recordings list [arguments]\n"
    "-h, --help    Print this usage information.\n"
    "\n"
    "Run \"ombrix help\" to see global options.";

inline const char* const kShowUsage =
    "Usage: ombrix recordings show [arguments]\n"
    "-h, --help    Print this usage information.\n"
    "\n"
    "Run \"ombrix help\" to see global options.";

// Help takes an optional command name, so its first line ends in [command] and not in [arguments].
inline const char* const kHelpUsage =
    "Usage: ombrix help [command]\n"
    "-h, --help    Print this usage information.\n"
    "\n"
    "Run \"ombrix help\" to see global options.";

