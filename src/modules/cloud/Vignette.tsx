// A node's thumbnail: the preview for images, else the icon of its family.
import type { CloudNode } from "@norvel/types";
import { cn, Icon, iconForFileKind, Skeleton } from "@norvel/ui";
import { useAuthenticatedImage } from "../../app/useAuthenticatedImage";

const COTE_ICONE = { lg: 48, md: 30, sm: 18 } as const;

export interface VignetteProps {
  readonly noeud: CloudNode;
  readonly taille?: "sm" | "md" | "lg";
  readonly className?: string;
}

export function Vignette({ noeud, taille = "md", className }: VignetteProps) {
  const image = noeud.kind === "file" && noeud.fileKind === "image";
  const { url, loading } = useAuthenticatedImage(image ? noeud.id : null, taille, image);
  const box = cn("flex aspect-square items-center justify-center overflow-hidden rounded-md bg-surface-sunken", className);
  if (image && loading) return <Skeleton className={box} />;
  if (image && url) {
    return (
      <div className={box}>
        {/* The name is written beside every thumbnail: the picture adds nothing to read. */}
        <img src={url} alt="" loading="lazy" className="size-full object-cover" />
      </div>
    );
  }
  return (
    <div className={box}>
      <Icon
        name={noeud.kind === "folder" ? "folder" : iconForFileKind(noeud.fileKind)}
        size={COTE_ICONE[taille]}
        className={noeud.kind === "folder" ? "text-accent" : undefined}
      />
    </div>
  );
}
