import "../src/styles/global.css";
document.getElementById("root")!.innerHTML = '<div class="h-titlebar w-sidebar bg-surface text-ink bg-accent/20 drag-region line-clamp-2-safe duration-(--duration-fast) ease-out-quint shadow-md rounded-md text-2xs hover:bg-surface-hover max-w-md w-sidebar-collapsed"></div>';
