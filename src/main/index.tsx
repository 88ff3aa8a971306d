// The page script's entry: the style sheet comes with it, then the boot runs once.
import "../styles/global.css";
import { boot } from "./boot";

void boot();
