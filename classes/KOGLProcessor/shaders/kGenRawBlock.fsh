// Stretches the source rectangle u_rect (x, y, width, height in texture coordinates) over the
// drawn quad, alpha included.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform vec4 u_rect;

void main()
{
    gl_FragColor = texture2D(s_texture, u_rect.xy + v_texCoord * u_rect.zw);
}
