// Every page test: the waits of the testing library (findBy..., waitFor) leave room for a loaded
// two-core machine, where a screen can take seconds to settle; a wait that succeeds returns at once.
import { configure } from "@testing-library/dom";

configure({ asyncUtilTimeout: 10_000 });
