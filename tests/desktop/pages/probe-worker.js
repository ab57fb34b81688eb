// A module worker of the probe page: proves that workers load from the program's own origin.
postMessage("ok");
