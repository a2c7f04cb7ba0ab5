// Minimum filter: per channel, alpha too, the least of the pixel and its four diagonal
// neighbours at (+-TexelOffsetX, +-TexelOffsetY).
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform float TexelOffsetX;
uniform float TexelOffsetY;

void main()
{
    vec2 d = vec2(TexelOffsetX, TexelOffsetY);
    vec4 c = texture2D(s_texture, v_texCoord);
    c = min(c, texture2D(s_texture, v_texCoord + vec2(-d.x, -d.y)));
    c = min(c, texture2D(s_texture, v_texCoord + vec2( d.x, -d.y)));
    c = min(c, texture2D(s_texture, v_texCoord + vec2(-d.x,  d.y)));
    c = min(c, texture2D(s_texture, v_texCoord + vec2( d.x,  d.y)));
    gl_FragColor = c;
}
